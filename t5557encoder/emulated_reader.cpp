/*
 * Implements the emulated reader and its control over one ReaderState held in a file through
 * platform::SharedState. Every operation takes the state's lock for the whole call and first asks
 * whether a failure was injected for its name, so an injected code wins over every other check.
 * Only then does it validate its arguments and what lies on the reader. Reads go through
 * `state->`, and every modification goes through `state.Change()`, which is taken only once a call
 * knows it will write. Named values share the same file but open their own SharedState on each
 * call.
 */
#include "t5557encoder/emulated_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace t5557 {

// The reader as it lies in its state file. Counts and lengths are clamped where they are read,
// so a change cut short by a dying process never leads a read astray.
struct ReaderState {
  static constexpr uint32_t kMagic = 0x52353554;  // "T55R"
  static constexpr uint32_t kLayout = 1;
  // Number of tone entries; Beep does not count a seventeenth distinct tone.
  static constexpr size_t kToneKinds = 16;

  // Holds the repair count that Repairs reports.
  platform::SharedStateHeader header;
  // The only port OpenPort accepts.
  int32_t port;
  struct {
    int32_t tone;
    uint32_t count;  // 0: a free entry
  } tones[kToneKinds];
  // Cleared while the card bytes are replaced (see PlaceCard), so that a copy cut short never
  // shows a half-written card.
  uint8_t cardPresent;
  Transponder card;
  uint8_t dataCardPresent;
  uint8_t dataCard[kDataCardSize];
  uint8_t coprocessor[kCoprocessorSize];
  uint8_t deviceAttached;
  uint8_t deviceHasRecord;
  uint8_t deviceRecord[kDeviceRecordSize];
  uint8_t device[kMemoryDeviceSize];
  // May exceed kPacketCapacity in a damaged file, which is why every reader goes through
  // PacketCount.
  uint32_t packetCount;
  struct {
    int32_t number;
    uint32_t length;
    uint8_t bytes[kMaxPacketSize];
  } packets[kPacketCapacity];
  platform::InjectedFailures failures;
  struct {
    platform::FixedText<47> name;  // "section/key"; empty: a free slot
    uint32_t length;
    uint8_t bytes[kNamedValueSize];
  } values[kNamedValueSlots];

  // Clamped, so that a bad count never indexes past `packets`.
  size_t PacketCount() const { return std::min<size_t>(packetCount, kPacketCapacity); }
  // A fresh state answers on kDefaultReaderPort.
  static void Initialize(ReaderState& state) { state.port = kDefaultReaderPort; }
};

namespace {

constexpr std::string_view kStateFile = "state";
// First four bytes of the probe answer; the next four are zeroed.
constexpr Block kDeviceIdentity = {'L', 'P', 'D', '1'};
constexpr std::string_view kVersion = "T5557 desk reader V1.00";

constexpr int kLastBlock = 7;
// kConfigurationPassword ends in 0x50, and 0x50 & 0x10 is non-zero. kConfigurationPlain ends in
// 0x40, which gives 0.
constexpr uint8_t kPasswordBit = 0x10;  // in the last byte of block 0

using Access = platform::SharedState<ReaderState>::Access;

std::filesystem::path StatePath(const std::filesystem::path& folder) { return folder / kStateFile; }

// The failure injected for this call of `operation`, if any; consumes it.
std::optional<int> Failure(Access& state, std::string_view operation) {
  // A read-only check comes first, so a call with nothing pending never goes through Change.
  if (!state->failures.Pending(operation)) return std::nullopt;
  return state.Change().failures.Take(operation);
}

bool Fits(size_t address, size_t length, size_t size) {
  // Subtracting instead of adding avoids overflow. With size 256, address 250 and length 10, the
  // test is 10 <= 6, so the call is refused.
  return address <= size && length <= size - address;
}

int ReadMemory(const uint8_t* memory, size_t size, size_t address, std::span<uint8_t> buffer) {
  if (!Fits(address, buffer.size(), size)) return kReaderFailed;
  std::copy_n(memory + address, buffer.size(), buffer.begin());
  return kReaderDone;
}

int WriteMemory(uint8_t* memory, size_t size, size_t address, std::span<const uint8_t> bytes) {
  if (!Fits(address, bytes.size(), size)) return kReaderFailed;
  std::copy(bytes.begin(), bytes.end(), memory + address);
  return kReaderDone;
}

}  // namespace

std::filesystem::path ReaderFolder() { return platform::SharedStateFolder("T5557_READER_DIR", "t5557reader"); }

bool Transponder::PasswordMode() const { return (blocks[0][3] & kPasswordBit) != 0; }

// ---- The reader

EmulatedReader::EmulatedReader(const std::filesystem::path& folder) : state_(StatePath(folder)) {}

int EmulatedReader::OpenPort(int port) {
  auto state = state_.Lock();
  if (auto code = Failure(state, "OpenPort")) return *code;
  // Any other port fails; SetPort changes the expected one.
  return port == state->port ? kReaderDone : kReaderFailed;
}

int EmulatedReader::ClosePort() {
  auto state = state_.Lock();
  if (auto code = Failure(state, "ClosePort")) return *code;
  return kReaderDone;
}

int EmulatedReader::Beep(int tone) {
  auto state = state_.Lock();
  if (auto code = Failure(state, "Beep")) return *code;
  ReaderState& s = state.Change();
  // Counted in the tone's entry, else in a free one; a seventeenth kind of tone is not counted.
  auto* entry = std::find_if(std::begin(s.tones), std::end(s.tones),
                             [&](const auto& t) { return t.count > 0 && t.tone == tone; });
  if (entry == std::end(s.tones))
    entry = std::find_if(std::begin(s.tones), std::end(s.tones), [](const auto& t) { return t.count == 0; });
  if (entry != std::end(s.tones)) {
    entry->tone = tone;
    ++entry->count;
  }
  return kReaderDone;
}

int EmulatedReader::EndCardOperation() {
  auto state = state_.Lock();
  if (auto code = Failure(state, "EndCardOperation")) return *code;
  return kReaderDone;
}

int EmulatedReader::PrepareRead() {
  auto state = state_.Lock();
  if (auto code = Failure(state, "PrepareRead")) return *code;
  return kReaderDone;
}

int EmulatedReader::ReadCard(std::span<uint8_t> buffer, int mode) {
  auto state = state_.Lock();
  if (auto code = Failure(state, "ReadCard")) return *code;
  if (!state->cardPresent) return kReaderFailed;
  const Transponder& card = state->card;
  // Mode 1 gives block 0, then the identifier, in 8 bytes.
  if (mode == 1 && buffer.size() >= 8) {
    std::memcpy(buffer.data(), card.blocks[0].data(), 4);
    std::memcpy(buffer.data() + 4, card.identifier.data(), 4);
    return kReaderDone;
  }
  if (mode == 0 && buffer.size() >= 28) {
    // Mode 0 gives blocks 1 to 7 in 28 bytes: block b lands at offset 4*(b-1), so block 7 lands at
    // 24.
    for (int b = 1; b <= kLastBlock; ++b) std::memcpy(buffer.data() + 4 * (b - 1), card.blocks[b].data(), 4);
    return kReaderDone;
  }
  return kReaderFailed;
}

int EmulatedReader::WriteBlocks(std::span<const uint8_t> data, int first, int count) {
  return WriteChecked("WriteBlocks", data, first, count, std::nullopt);
}

int EmulatedReader::WriteBlocksWithPassword(std::span<const uint8_t> data, int first, int count,
                                            const Block& password) {
  return WriteChecked("WriteBlocksWithPassword", data, first, count, password);
}

int EmulatedReader::WriteChecked(std::string_view operation, std::span<const uint8_t> data, int first,
                                 int count, const std::optional<Block>& password) {
  auto state = state_.Lock();
  if (auto code = Failure(state, operation)) return *code;
  // first >= 1 keeps block 0 unwritable. Writing blocks 6 and 7 passes (6+2-1 = 7), but a count of
  // 3 would reach block 8 and fails.
  if (first < 1 || count < 1 || first + count - 1 > kLastBlock) return kReaderFailed;
  if (data.size() < static_cast<size_t>(4 * count)) return kReaderFailed;
  if (!state->cardPresent) return kReaderFailed;
  const Transponder& card = state->card;
  // The password is compared with block 7 only in password mode. On a plain card a password write
  // is accepted with any password.
  if (card.PasswordMode() && (!password || *password != card.blocks[kLastBlock])) return kReaderFailed;
  Transponder& written = state.Change().card;
  // A write that includes block 7 of a password card replaces the password that later writes must
  // give.
  for (int i = 0; i < count; ++i) std::memcpy(written.blocks[first + i].data(), data.data() + 4 * i, 4);
  return kReaderDone;
}

int EmulatedReader::ReadVersion(std::span<char> buffer) {
  auto state = state_.Lock();
  if (auto code = Failure(state, "ReadVersion")) return *code;
  // The buffer needs one byte past the text for the terminator, so a buffer exactly as long as the
  // text fails.
  if (buffer.size() <= kVersion.size()) return kReaderFailed;
  std::memcpy(buffer.data(), kVersion.data(), kVersion.size());
  buffer[kVersion.size()] = '\0';
  return kReaderDone;
}

int EmulatedReader::ReadDataCard(size_t address, std::span<uint8_t> buffer) {
  auto state = state_.Lock();
  if (auto code = Failure(state, "ReadDataCard")) return *code;
  if (!state->dataCardPresent) return kReaderFailed;
  return ReadMemory(state->dataCard, kDataCardSize, address, buffer);
}

int EmulatedReader::ReadCoprocessor(size_t address, std::span<uint8_t> buffer) {
  auto state = state_.Lock();
  if (auto code = Failure(state, "ReadCoprocessor")) return *code;
  return ReadMemory(state->coprocessor, kCoprocessorSize, address, buffer);
}

int EmulatedReader::WriteCoprocessor(size_t address, std::span<const uint8_t> bytes) {
  auto state = state_.Lock();
  if (auto code = Failure(state, "WriteCoprocessor")) return *code;
  // Range is checked before Change, so a refused write never goes through Change.
  if (!Fits(address, bytes.size(), kCoprocessorSize)) return kReaderFailed;
  return WriteMemory(state.Change().coprocessor, kCoprocessorSize, address, bytes);
}

int EmulatedReader::SendPacket(int number, std::span<const uint8_t> bytes) {
  auto state = state_.Lock();
  if (auto code = Failure(state, "SendPacket")) return *code;
  size_t count = state->PacketCount();
  // A full sink refuses every packet until ClearPackets, and a refused packet is not stored.
  if (count == kPacketCapacity || bytes.size() > kMaxPacketSize) return kReaderFailed;
  ReaderState& s = state.Change();
  // The next free slot is the clamped count.
  auto& packet = s.packets[count];
  packet.number = number;
  packet.length = static_cast<uint32_t>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), packet.bytes);
  s.packetCount = static_cast<uint32_t>(count + 1);  // the packet is whole before it counts
  return kReaderDone;
}

int EmulatedReader::ProbeMemoryDevice(std::span<uint8_t> identity) {
  auto state = state_.Lock();
  if (auto code = Failure(state, "ProbeMemoryDevice")) return *code;
  // An identity buffer of fewer than 8 bytes fails even with the device attached.
  if (!state->deviceAttached || identity.size() < 8) return kReaderFailed;
  std::memcpy(identity.data(), kDeviceIdentity.data(), 4);
  std::memset(identity.data() + 4, 0, 4);
  return kReaderDone;
}

int EmulatedReader::SendDeviceRecord(std::span<const uint8_t, kDeviceRecordSize> record) {
  auto state = state_.Lock();
  if (auto code = Failure(state, "SendDeviceRecord")) return *code;
  if (!state->deviceAttached) return kReaderFailed;
  ReaderState& s = state.Change();
  std::copy(record.begin(), record.end(), s.deviceRecord);
  // A later record overwrites the earlier one; DeviceRecord returns the last one taken.
  s.deviceHasRecord = 1;
  return kReaderDone;
}

int EmulatedReader::ReadDeviceMemory(size_t address, std::span<uint8_t> buffer) {
  auto state = state_.Lock();
  if (auto code = Failure(state, "ReadDeviceMemory")) return *code;
  if (!state->deviceAttached) return kReaderFailed;
  return ReadMemory(state->device, kMemoryDeviceSize, address, buffer);
}

int EmulatedReader::WriteDeviceMemory(size_t address, std::span<const uint8_t> bytes) {
  auto state = state_.Lock();
  if (auto code = Failure(state, "WriteDeviceMemory")) return *code;
  if (!state->deviceAttached || !Fits(address, bytes.size(), kMemoryDeviceSize)) return kReaderFailed;
  return WriteMemory(state.Change().device, kMemoryDeviceSize, address, bytes);
}

// ---- The hand of the tests and tools

EmulatedReaderControl::EmulatedReaderControl(const std::filesystem::path& folder)
    : state_(StatePath(folder)) {}

const std::filesystem::path& EmulatedReaderControl::StateFile() const { return state_.Path(); }

void EmulatedReaderControl::SetPort(int port) {
  auto state = state_.Lock();
  state.Change().port = port;
}

void EmulatedReaderControl::PlaceBlankCard(const Block& identifier, bool passwordMode, const Block& password) {
  // Transponder's members start zeroed, so an unset block reads as zero.
  Transponder card;
  card.identifier = identifier;
  card.blocks[0] = passwordMode ? kConfigurationPassword : kConfigurationPlain;
  if (passwordMode) card.blocks[kLastBlock] = password;
  PlaceCard(card);
}

void EmulatedReaderControl::PlaceCard(const Transponder& card) {
  auto state = state_.Lock();
  ReaderState& s = state.Change();
  // Presence is cleared before the copy and set after it: a process dying mid-copy leaves no card
  // rather than a mixed one.
  s.cardPresent = 0;
  s.card = card;
  s.cardPresent = 1;
}

void EmulatedReaderControl::RemoveCard() {
  auto state = state_.Lock();
  state.Change().cardPresent = 0;
}

std::optional<Transponder> EmulatedReaderControl::Card() const {
  auto state = state_.Lock();
  if (!state->cardPresent) return std::nullopt;
  return state->card;
}

void EmulatedReaderControl::PlaceDataCard(std::span<const uint8_t> image) {
  auto state = state_.Lock();
  ReaderState& s = state.Change();
  size_t length = std::min(image.size(), kDataCardSize);
  std::copy_n(image.begin(), length, s.dataCard);
  // An image of 100 bytes fills bytes 0 to 99, and bytes 100 to the end become zero.
  std::fill(s.dataCard + length, s.dataCard + kDataCardSize, uint8_t{0});
  s.dataCardPresent = 1;
}

void EmulatedReaderControl::RemoveDataCard() {
  auto state = state_.Lock();
  state.Change().dataCardPresent = 0;
}

std::optional<std::vector<uint8_t>> EmulatedReaderControl::DataCard() const {
  auto state = state_.Lock();
  if (!state->dataCardPresent) return std::nullopt;
  return std::vector<uint8_t>(state->dataCard, state->dataCard + kDataCardSize);
}

std::vector<uint8_t> EmulatedReaderControl::Coprocessor() const {
  auto state = state_.Lock();
  return {state->coprocessor, state->coprocessor + kCoprocessorSize};
}

std::vector<Packet> EmulatedReaderControl::Packets() const {
  auto state = state_.Lock();
  std::vector<Packet> packets;
  for (size_t i = 0; i < state->PacketCount(); ++i) {
    const auto& p = state->packets[i];
    // Each length is clamped to kMaxPacketSize as it is read, like the count.
    packets.push_back({p.number, {p.bytes, p.bytes + std::min<size_t>(p.length, kMaxPacketSize)}});
  }
  return packets;
}

void EmulatedReaderControl::ClearPackets() {
  auto state = state_.Lock();
  state.Change().packetCount = 0;
}

// Uses the injected-failure mechanism, so refused packets answer kReaderFailed and are not kept.
void EmulatedReaderControl::RefusePackets(int count) { InjectFailure("SendPacket", kReaderFailed, count); }

void EmulatedReaderControl::AttachMemoryDevice() {
  auto state = state_.Lock();
  // Only the flag changes; the device's memory and record stay as they were.
  state.Change().deviceAttached = 1;
}

void EmulatedReaderControl::DetachMemoryDevice() {
  auto state = state_.Lock();
  state.Change().deviceAttached = 0;
}

bool EmulatedReaderControl::MemoryDeviceAttached() const { return state_.Lock()->deviceAttached != 0; }

std::vector<uint8_t> EmulatedReaderControl::MemoryDevice() const {
  auto state = state_.Lock();
  return {state->device, state->device + kMemoryDeviceSize};
}

void EmulatedReaderControl::LoadMemoryDevice(size_t address, std::span<const uint8_t> bytes) {
  auto state = state_.Lock();
  // An out-of-range load does nothing and reports nothing.
  if (Fits(address, bytes.size(), kMemoryDeviceSize))
    WriteMemory(state.Change().device, kMemoryDeviceSize, address, bytes);
}

std::optional<std::vector<uint8_t>> EmulatedReaderControl::DeviceRecord() const {
  auto state = state_.Lock();
  if (!state->deviceHasRecord) return std::nullopt;
  return std::vector<uint8_t>(state->deviceRecord, state->deviceRecord + kDeviceRecordSize);
}

int EmulatedReaderControl::ToneCount(int tone) const {
  // Goes through Tones, so an uncounted tone gives 0.
  for (auto [t, count] : Tones())
    if (t == tone) return count;
  return 0;
}

std::vector<std::pair<int, int>> EmulatedReaderControl::Tones() const {
  auto state = state_.Lock();
  std::vector<std::pair<int, int>> tones;
  for (const auto& t : state->tones)
    if (t.count > 0) tones.emplace_back(t.tone, static_cast<int>(t.count));
  // Pairs sort by tone first; each tone appears once, so the counts never decide the order.
  std::sort(tones.begin(), tones.end());
  return tones;
}

void EmulatedReaderControl::InjectFailure(std::string_view operation, int code, int times) {
  auto state = state_.Lock();
  state.Change().failures.Inject(operation, code, times);
}

void EmulatedReaderControl::HoldBusy(std::chrono::milliseconds duration, const std::function<void()>& held) {
  auto state = state_.Lock();
  // `held` runs with the lock already taken, so by then every other call waits. The lock is
  // released when this method returns, after the sleep.
  if (held) held();
  std::this_thread::sleep_for(duration);
}

uint64_t EmulatedReaderControl::Repairs() const { return state_.Lock()->header.repairs; }

// ---- Named values

namespace {

template <class Slot>
bool Named(const Slot& slot, std::string_view name) {
  // An empty name never matches, since a zero length marks a free slot.
  return slot.name.length != 0 && slot.name.View() == name;
}

}  // namespace

bool LoadReaderValue(const std::filesystem::path& folder, std::string_view name, std::span<uint8_t> buffer) {
  // Zeroed first, so bytes past a shorter stored value, or a missing value, read as zero. A value
  // of 10 bytes loaded into 16 leaves 6 zero bytes.
  std::fill(buffer.begin(), buffer.end(), uint8_t{0});
  platform::SharedState<ReaderState> shared(StatePath(folder));
  auto state = shared.Lock();
  for (const auto& slot : state->values) {
    if (!Named(slot, name)) continue;
    std::copy_n(slot.bytes, std::min({buffer.size(), size_t{slot.length}, kNamedValueSize}), buffer.begin());
    return true;
  }
  return false;
}

bool StoreReaderValue(const std::filesystem::path& folder, std::string_view name,
                      std::span<const uint8_t> bytes) {
  // 47 is the capacity of the slot's FixedText name.
  if (bytes.size() > kNamedValueSize || name.empty() || name.size() > 47) return false;
  platform::SharedState<ReaderState> shared(StatePath(folder));
  auto state = shared.Lock();
  const auto& values = state->values;
  auto found = std::find_if(std::begin(values), std::end(values), [&](const auto& s) { return Named(s, name); });
  if (found == std::end(values))
    found = std::find_if(std::begin(values), std::end(values), [](const auto& s) { return s.name.length == 0; });
  if (found == std::end(values)) return false;
  // The slot was found through the read view; its index selects the same slot in the writable one.
  auto& slot = state.Change().values[found - std::begin(values)];
  std::copy(bytes.begin(), bytes.end(), slot.bytes);
  slot.length = static_cast<uint32_t>(bytes.size());
  // Until the name is set, the slot still reads as free, so a store cut short loses the value
  // instead of exposing partial bytes.
  slot.name.Set(name);  // a new name only once its value is there
  return true;
}

}  // namespace t5557
