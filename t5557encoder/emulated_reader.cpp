#include "t5557encoder/emulated_reader.h"

#include <algorithm>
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
constexpr std::string_view kDataCardFile = "data-card";
constexpr std::string_view kCoprocessorFile = "coprocessor";
constexpr std::string_view kPacketsFile = "packets";
constexpr std::string_view kDeviceFile = "memory-device";
constexpr std::string_view kDeviceAttachedFile = "memory-device.attached";
constexpr std::string_view kDeviceRecordFile = "memory-device.record";
constexpr Block kDeviceIdentity = {'L', 'P', 'D', '1'};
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

// --- Packets file: one "number hex-bytes" line per accepted packet ---

std::vector<Packet> ParsePackets(const std::string& text) {
  std::vector<Packet> packets;
  std::istringstream in(text);
  int number;
  std::string hex;
  while (in >> number >> hex) {
    Packet packet{number, std::vector<uint8_t>(hex.size() / 2)};
    HexToBytes(hex.c_str(), packet.bytes);
    packets.push_back(std::move(packet));
  }
  return packets;
}

bool Fits(size_t address, size_t length, size_t size) {
  return address <= size && length <= size - address;
}

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::string_view Text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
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

std::vector<uint8_t> EmulatedReader::Memory(std::string_view file, size_t size) const {
  std::vector<uint8_t> memory = Bytes(state_.Read(file).value_or(""));
  memory.resize(size);
  return memory;
}

int EmulatedReader::ReadMemory(std::string_view file, size_t size, size_t address,
                               std::span<uint8_t> buffer) const {
  if (!Fits(address, buffer.size(), size)) return kFailed;
  auto memory = Memory(file, size);
  std::copy_n(memory.begin() + address, buffer.size(), buffer.begin());
  return kDone;
}

int EmulatedReader::WriteMemory(std::string_view file, size_t size, size_t address,
                                std::span<const uint8_t> bytes) const {
  if (!Fits(address, bytes.size(), size)) return kFailed;
  platform::DeviceStateFolder::Lock lock(state_);
  auto memory = Memory(file, size);
  std::copy(bytes.begin(), bytes.end(), memory.begin() + address);
  state_.Write(file, Text(memory));
  return kDone;
}

int EmulatedReader::ReadDataCard(size_t address, std::span<uint8_t> buffer) {
  if (auto code = Failure("ReadDataCard")) return *code;
  if (!DataCard()) return kFailed;
  return ReadMemory(kDataCardFile, kDataCardSize, address, buffer);
}

int EmulatedReader::ReadCoprocessor(size_t address, std::span<uint8_t> buffer) {
  if (auto code = Failure("ReadCoprocessor")) return *code;
  return ReadMemory(kCoprocessorFile, kCoprocessorSize, address, buffer);
}

int EmulatedReader::WriteCoprocessor(size_t address, std::span<const uint8_t> bytes) {
  if (auto code = Failure("WriteCoprocessor")) return *code;
  return WriteMemory(kCoprocessorFile, kCoprocessorSize, address, bytes);
}

int EmulatedReader::SendPacket(int number, std::span<const uint8_t> bytes) {
  if (auto code = Failure("SendPacket")) return *code;
  platform::DeviceStateFolder::Lock lock(state_);
  std::string text = state_.Read(kPacketsFile).value_or("");
  text += std::to_string(number) + " " + BytesToHex(bytes) + "\n";
  state_.Write(kPacketsFile, text);
  return kDone;
}

int EmulatedReader::ProbeMemoryDevice(std::span<uint8_t> identity) {
  if (auto code = Failure("ProbeMemoryDevice")) return *code;
  if (!MemoryDeviceAttached() || identity.size() < 8) return kFailed;
  std::memcpy(identity.data(), kDeviceIdentity.data(), 4);
  std::memset(identity.data() + 4, 0, 4);
  return kDone;
}

int EmulatedReader::SendDeviceRecord(std::span<const uint8_t, kDeviceRecordSize> record) {
  if (auto code = Failure("SendDeviceRecord")) return *code;
  if (!MemoryDeviceAttached()) return kFailed;
  state_.Write(kDeviceRecordFile, Text(record));
  return kDone;
}

int EmulatedReader::ReadDeviceMemory(size_t address, std::span<uint8_t> buffer) {
  if (auto code = Failure("ReadDeviceMemory")) return *code;
  if (!MemoryDeviceAttached()) return kFailed;
  return ReadMemory(kDeviceFile, kMemoryDeviceSize, address, buffer);
}

int EmulatedReader::WriteDeviceMemory(size_t address, std::span<const uint8_t> bytes) {
  if (auto code = Failure("WriteDeviceMemory")) return *code;
  if (!MemoryDeviceAttached()) return kFailed;
  return WriteMemory(kDeviceFile, kMemoryDeviceSize, address, bytes);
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

void EmulatedReader::PlaceDataCard(std::span<const uint8_t> image) {
  std::vector<uint8_t> card(image.begin(), image.begin() + std::min(image.size(), kDataCardSize));
  card.resize(kDataCardSize);
  state_.Write(kDataCardFile, Text(card));
}

void EmulatedReader::RemoveDataCard() { state_.Remove(kDataCardFile); }

std::optional<std::vector<uint8_t>> EmulatedReader::DataCard() const {
  auto text = state_.Read(kDataCardFile);
  if (!text) return std::nullopt;
  return Memory(kDataCardFile, kDataCardSize);
}

std::vector<uint8_t> EmulatedReader::Coprocessor() const {
  return Memory(kCoprocessorFile, kCoprocessorSize);
}

std::vector<Packet> EmulatedReader::Packets() const {
  return ParsePackets(state_.Read(kPacketsFile).value_or(""));
}

void EmulatedReader::ClearPackets() { state_.Remove(kPacketsFile); }

void EmulatedReader::RefusePackets(int count) { InjectFailure("SendPacket", kFailed, count); }

void EmulatedReader::AttachMemoryDevice() { state_.Write(kDeviceAttachedFile, "1\n"); }

void EmulatedReader::DetachMemoryDevice() { state_.Remove(kDeviceAttachedFile); }

bool EmulatedReader::MemoryDeviceAttached() const {
  return state_.Read(kDeviceAttachedFile).has_value();
}

std::vector<uint8_t> EmulatedReader::MemoryDevice() const {
  return Memory(kDeviceFile, kMemoryDeviceSize);
}

void EmulatedReader::LoadMemoryDevice(size_t address, std::span<const uint8_t> bytes) {
  WriteMemory(kDeviceFile, kMemoryDeviceSize, address, bytes);
}

std::optional<std::vector<uint8_t>> EmulatedReader::DeviceRecord() const {
  auto text = state_.Read(kDeviceRecordFile);
  if (!text) return std::nullopt;
  return Bytes(*text);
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
