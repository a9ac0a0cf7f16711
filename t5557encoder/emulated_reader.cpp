#include "t5557encoder/emulated_reader.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "t5557encoder/conversions.h"

namespace t5557 {
namespace {

constexpr std::string_view kCardFile = "card";
constexpr std::string_view kPortFile = "port";
constexpr std::string_view kTonesFile = "tones";
constexpr std::string_view kVersion = "T5557 desk reader V1.00";

constexpr int kFailed = 0;
constexpr int kDone = 1;
constexpr int kLastBlock = 7;
constexpr uint8_t kPasswordBit = 0x10;  // in the last byte of block 0

// --- Card file: "identifier block0 ... block7", each as 8 hex digits ---

std::string FormatCard(const Transponder& card) {
  std::string text = BytesToHex(card.identifier);
  for (const Block& b : card.blocks) text += " " + BytesToHex(b);
  return text + "\n";
}

std::optional<Transponder> ParseCard(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  Transponder card;
  auto next_block = [&](Block& block) {
    if (!(in >> word) || word.size() != 8) return false;
    HexToBytes(word.c_str(), block);
    return true;
  };
  if (!next_block(card.identifier)) return std::nullopt;
  for (Block& b : card.blocks)
    if (!next_block(b)) return std::nullopt;
  return card;
}

// --- Tones file: one "tone count" line per tone ---

std::map<int, int> ParseTones(const std::string& text) {
  std::map<int, int> tones;
  std::istringstream in(text);
  int tone, count;
  while (in >> tone >> count) tones[tone] = count;
  return tones;
}

std::string FormatTones(const std::map<int, int>& tones) {
  std::string text;
  for (auto [tone, count] : tones) text += std::to_string(tone) + " " + std::to_string(count) + "\n";
  return text;
}

}  // namespace

std::filesystem::path ReaderFolder() {
  const char* folder = std::getenv("T5557_READER_DIR");
  if (folder && *folder) return folder;
  return std::filesystem::current_path() / "t5557reader";
}

bool Transponder::PasswordMode() const { return (blocks[0][3] & kPasswordBit) != 0; }

EmulatedReader::EmulatedReader(std::filesystem::path folder) : state_(std::move(folder)) {}

std::optional<int> EmulatedReader::Failure(std::string_view operation) const {
  return state_.TakeFailure(operation);
}

int EmulatedReader::OpenPort(int port) {
  if (auto code = Failure("OpenPort")) return *code;
  auto text = state_.Read(kPortFile);
  int reader_port = text ? std::atoi(text->c_str()) : kDefaultReaderPort;
  return port == reader_port ? kDone : kFailed;
}

int EmulatedReader::ClosePort() {
  if (auto code = Failure("ClosePort")) return *code;
  return kDone;
}

int EmulatedReader::Beep(int tone) {
  if (auto code = Failure("Beep")) return *code;
  platform::DeviceStateFolder::Lock lock(state_);
  auto tones = ParseTones(state_.Read(kTonesFile).value_or(""));
  ++tones[tone];
  state_.Write(kTonesFile, FormatTones(tones));
  return kDone;
}

int EmulatedReader::EndCardOperation() {
  if (auto code = Failure("EndCardOperation")) return *code;
  return kDone;
}

int EmulatedReader::PrepareRead() {
  if (auto code = Failure("PrepareRead")) return *code;
  return kDone;
}

int EmulatedReader::ReadCard(std::span<uint8_t> buffer, int mode) {
  if (auto code = Failure("ReadCard")) return *code;
  auto card = Card();
  if (!card) return kFailed;
  if (mode == 1 && buffer.size() >= 8) {
    std::memcpy(buffer.data(), card->blocks[0].data(), 4);
    std::memcpy(buffer.data() + 4, card->identifier.data(), 4);
    return kDone;
  }
  if (mode == 0 && buffer.size() >= 28) {
    for (int b = 1; b <= kLastBlock; ++b) std::memcpy(buffer.data() + 4 * (b - 1), card->blocks[b].data(), 4);
    return kDone;
  }
  return kFailed;
}

int EmulatedReader::WriteBlocks(std::span<const uint8_t> data, int first, int count) {
  if (auto code = Failure("WriteBlocks")) return *code;
  return WriteChecked(data, first, count, std::nullopt);
}

int EmulatedReader::WriteBlocksWithPassword(std::span<const uint8_t> data, int first, int count,
                                            const Block& password) {
  if (auto code = Failure("WriteBlocksWithPassword")) return *code;
  return WriteChecked(data, first, count, password);
}

int EmulatedReader::WriteChecked(std::span<const uint8_t> data, int first, int count,
                                 const std::optional<Block>& password) {
  if (first < 1 || count < 1 || first + count - 1 > kLastBlock) return kFailed;
  if (data.size() < static_cast<size_t>(4 * count)) return kFailed;
  platform::DeviceStateFolder::Lock lock(state_);
  auto card = Card();
  if (!card) return kFailed;
  if (card->PasswordMode() && (!password || *password != card->blocks[kLastBlock])) return kFailed;
  for (int i = 0; i < count; ++i) std::memcpy(card->blocks[first + i].data(), data.data() + 4 * i, 4);
  state_.Write(kCardFile, FormatCard(*card));
  return kDone;
}

int EmulatedReader::ReadVersion(std::span<char> buffer) {
  if (auto code = Failure("ReadVersion")) return *code;
  if (buffer.size() <= kVersion.size()) return kFailed;
  std::memcpy(buffer.data(), kVersion.data(), kVersion.size());
  buffer[kVersion.size()] = '\0';
  return kDone;
}

void EmulatedReader::SetPort(int port) { state_.Write(kPortFile, std::to_string(port) + "\n"); }

void EmulatedReader::PlaceBlankCard(const Block& identifier, bool passwordMode, const Block& password) {
  Transponder card;
  card.identifier = identifier;
  card.blocks[0] = passwordMode ? kConfigurationPassword : kConfigurationPlain;
  if (passwordMode) card.blocks[kLastBlock] = password;
  PlaceCard(card);
}

void EmulatedReader::PlaceCard(const Transponder& card) { state_.Write(kCardFile, FormatCard(card)); }

void EmulatedReader::RemoveCard() { state_.Remove(kCardFile); }

std::optional<Transponder> EmulatedReader::Card() const {
  auto text = state_.Read(kCardFile);
  if (!text) return std::nullopt;
  return ParseCard(*text);
}

int EmulatedReader::ToneCount(int tone) const {
  auto tones = ParseTones(state_.Read(kTonesFile).value_or(""));
  auto found = tones.find(tone);
  return found == tones.end() ? 0 : found->second;
}

void EmulatedReader::InjectFailure(std::string_view operation, int code, int times) {
  state_.InjectFailure(operation, code, times);
}

}  // namespace t5557
