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

// --- State shared by the reader and its control ---

using platform::DeviceStateFolder;

std::optional<Transponder> CardIn(const DeviceStateFolder& state) {
  auto text = state.Read(kCardFile);
  if (!text) return std::nullopt;
  return ParseCard(*text);
}

bool DeviceAttached(const DeviceStateFolder& state) {
  return state.Read(kDeviceAttachedFile).has_value();
}

std::vector<uint8_t> Memory(const DeviceStateFolder& state, std::string_view file, size_t size) {
  std::vector<uint8_t> memory = Bytes(state.Read(file).value_or(""));
  memory.resize(size);
  return memory;
}

int ReadMemory(const DeviceStateFolder& state, std::string_view file, size_t size,
               size_t address, std::span<uint8_t> buffer) {
  if (!Fits(address, buffer.size(), size)) return kReaderFailed;
  auto memory = Memory(state, file, size);
  std::copy_n(memory.begin() + address, buffer.size(), buffer.begin());
  return kReaderDone;
}

int WriteMemory(const DeviceStateFolder& state, std::string_view file, size_t size,
                size_t address, std::span<const uint8_t> bytes) {
  if (!Fits(address, bytes.size(), size)) return kReaderFailed;
  DeviceStateFolder::Lock lock(state);
  auto memory = Memory(state, file, size);
  std::copy(bytes.begin(), bytes.end(), memory.begin() + address);
  state.Write(file, Text(memory));
  return kReaderDone;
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
  return port == reader_port ? kReaderDone : kReaderFailed;
}

int EmulatedReader::ClosePort() {
  if (auto code = Failure("ClosePort")) return *code;
  return kReaderDone;
}

int EmulatedReader::Beep(int tone) {
  if (auto code = Failure("Beep")) return *code;
  platform::DeviceStateFolder::Lock lock(state_);
  auto tones = ParseTones(state_.Read(kTonesFile).value_or(""));
  ++tones[tone];
  state_.Write(kTonesFile, FormatTones(tones));
  return kReaderDone;
}

int EmulatedReader::EndCardOperation() {
  if (auto code = Failure("EndCardOperation")) return *code;
  return kReaderDone;
}

int EmulatedReader::PrepareRead() {
  if (auto code = Failure("PrepareRead")) return *code;
  return kReaderDone;
}

int EmulatedReader::ReadCard(std::span<uint8_t> buffer, int mode) {
  if (auto code = Failure("ReadCard")) return *code;
  auto card = CardIn(state_);
  if (!card) return kReaderFailed;
  if (mode == 1 && buffer.size() >= 8) {
    std::memcpy(buffer.data(), card->blocks[0].data(), 4);
    std::memcpy(buffer.data() + 4, card->identifier.data(), 4);
    return kReaderDone;
  }
  if (mode == 0 && buffer.size() >= 28) {
    for (int b = 1; b <= kLastBlock; ++b) std::memcpy(buffer.data() + 4 * (b - 1), card->blocks[b].data(), 4);
    return kReaderDone;
  }
  return kReaderFailed;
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
  if (first < 1 || count < 1 || first + count - 1 > kLastBlock) return kReaderFailed;
  if (data.size() < static_cast<size_t>(4 * count)) return kReaderFailed;
  platform::DeviceStateFolder::Lock lock(state_);
  auto card = CardIn(state_);
  if (!card) return kReaderFailed;
  if (card->PasswordMode() && (!password || *password != card->blocks[kLastBlock])) return kReaderFailed;
  for (int i = 0; i < count; ++i) std::memcpy(card->blocks[first + i].data(), data.data() + 4 * i, 4);
  state_.Write(kCardFile, FormatCard(*card));
  return kReaderDone;
}

int EmulatedReader::ReadVersion(std::span<char> buffer) {
  if (auto code = Failure("ReadVersion")) return *code;
  if (buffer.size() <= kVersion.size()) return kReaderFailed;
  std::memcpy(buffer.data(), kVersion.data(), kVersion.size());
  buffer[kVersion.size()] = '\0';
  return kReaderDone;
}

int EmulatedReader::ReadDataCard(size_t address, std::span<uint8_t> buffer) {
  if (auto code = Failure("ReadDataCard")) return *code;
  if (!state_.Read(kDataCardFile)) return kReaderFailed;
  return ReadMemory(state_, kDataCardFile, kDataCardSize, address, buffer);
}

int EmulatedReader::ReadCoprocessor(size_t address, std::span<uint8_t> buffer) {
  if (auto code = Failure("ReadCoprocessor")) return *code;
  return ReadMemory(state_, kCoprocessorFile, kCoprocessorSize, address, buffer);
}

int EmulatedReader::WriteCoprocessor(size_t address, std::span<const uint8_t> bytes) {
  if (auto code = Failure("WriteCoprocessor")) return *code;
  return WriteMemory(state_, kCoprocessorFile, kCoprocessorSize, address, bytes);
}

int EmulatedReader::SendPacket(int number, std::span<const uint8_t> bytes) {
  if (auto code = Failure("SendPacket")) return *code;
  platform::DeviceStateFolder::Lock lock(state_);
  std::string text = state_.Read(kPacketsFile).value_or("");
  text += std::to_string(number) + " " + BytesToHex(bytes) + "\n";
  state_.Write(kPacketsFile, text);
  return kReaderDone;
}

int EmulatedReader::ProbeMemoryDevice(std::span<uint8_t> identity) {
  if (auto code = Failure("ProbeMemoryDevice")) return *code;
  if (!DeviceAttached(state_) || identity.size() < 8) return kReaderFailed;
  std::memcpy(identity.data(), kDeviceIdentity.data(), 4);
  std::memset(identity.data() + 4, 0, 4);
  return kReaderDone;
}

int EmulatedReader::SendDeviceRecord(std::span<const uint8_t, kDeviceRecordSize> record) {
  if (auto code = Failure("SendDeviceRecord")) return *code;
  if (!DeviceAttached(state_)) return kReaderFailed;
  state_.Write(kDeviceRecordFile, Text(record));
  return kReaderDone;
}

int EmulatedReader::ReadDeviceMemory(size_t address, std::span<uint8_t> buffer) {
  if (auto code = Failure("ReadDeviceMemory")) return *code;
  if (!DeviceAttached(state_)) return kReaderFailed;
  return ReadMemory(state_, kDeviceFile, kMemoryDeviceSize, address, buffer);
}

int EmulatedReader::WriteDeviceMemory(size_t address, std::span<const uint8_t> bytes) {
  if (auto code = Failure("WriteDeviceMemory")) return *code;
  if (!DeviceAttached(state_)) return kReaderFailed;
  return WriteMemory(state_, kDeviceFile, kMemoryDeviceSize, address, bytes);
}

EmulatedReaderControl::EmulatedReaderControl(std::filesystem::path folder) : state_(std::move(folder)) {}

void EmulatedReaderControl::SetPort(int port) { state_.Write(kPortFile, std::to_string(port) + "\n"); }

void EmulatedReaderControl::PlaceBlankCard(const Block& identifier, bool passwordMode, const Block& password) {
  Transponder card;
  card.identifier = identifier;
  card.blocks[0] = passwordMode ? kConfigurationPassword : kConfigurationPlain;
  if (passwordMode) card.blocks[kLastBlock] = password;
  PlaceCard(card);
}

void EmulatedReaderControl::PlaceCard(const Transponder& card) { state_.Write(kCardFile, FormatCard(card)); }

void EmulatedReaderControl::RemoveCard() { state_.Remove(kCardFile); }

std::optional<Transponder> EmulatedReaderControl::Card() const { return CardIn(state_); }

void EmulatedReaderControl::PlaceDataCard(std::span<const uint8_t> image) {
  std::vector<uint8_t> card(image.begin(), image.begin() + std::min(image.size(), kDataCardSize));
  card.resize(kDataCardSize);
  state_.Write(kDataCardFile, Text(card));
}

void EmulatedReaderControl::RemoveDataCard() { state_.Remove(kDataCardFile); }

std::optional<std::vector<uint8_t>> EmulatedReaderControl::DataCard() const {
  if (!state_.Read(kDataCardFile)) return std::nullopt;
  return Memory(state_, kDataCardFile, kDataCardSize);
}

std::vector<uint8_t> EmulatedReaderControl::Coprocessor() const {
  return Memory(state_, kCoprocessorFile, kCoprocessorSize);
}

std::vector<Packet> EmulatedReaderControl::Packets() const {
  return ParsePackets(state_.Read(kPacketsFile).value_or(""));
}

void EmulatedReaderControl::ClearPackets() { state_.Remove(kPacketsFile); }

void EmulatedReaderControl::RefusePackets(int count) { InjectFailure("SendPacket", kReaderFailed, count); }

void EmulatedReaderControl::AttachMemoryDevice() { state_.Write(kDeviceAttachedFile, "1\n"); }

void EmulatedReaderControl::DetachMemoryDevice() { state_.Remove(kDeviceAttachedFile); }

bool EmulatedReaderControl::MemoryDeviceAttached() const { return DeviceAttached(state_); }

std::vector<uint8_t> EmulatedReaderControl::MemoryDevice() const {
  return Memory(state_, kDeviceFile, kMemoryDeviceSize);
}

void EmulatedReaderControl::LoadMemoryDevice(size_t address, std::span<const uint8_t> bytes) {
  WriteMemory(state_, kDeviceFile, kMemoryDeviceSize, address, bytes);
}

std::optional<std::vector<uint8_t>> EmulatedReaderControl::DeviceRecord() const {
  auto text = state_.Read(kDeviceRecordFile);
  if (!text) return std::nullopt;
  return Bytes(*text);
}

int EmulatedReaderControl::ToneCount(int tone) const {
  auto tones = ParseTones(state_.Read(kTonesFile).value_or(""));
  auto found = tones.find(tone);
  return found == tones.end() ? 0 : found->second;
}

void EmulatedReaderControl::InjectFailure(std::string_view operation, int code, int times) {
  state_.InjectFailure(operation, code, times);
}

}  // namespace t5557
