#pragma once
// The desk reader the library drives, emulated: a reader on a numbered port with at most one
// T5557 transponder lying on it. All of its state lives in one file, "state" in the reader's
// folder (see ReaderFolder), mapped into every process that uses the reader (see
// platform/shared_state.h), so the library inside a caller's process, a command-line tool and a
// test all see the same card, at the cost of a lock and a few memory accesses per call.
// EmulatedReader is the reader the library calls; EmulatedReaderControl is the hand of the
// tests and tools that lays cards on it, inspects it and makes it fail.
//
// The transponder behaves as real ones do: an identifier (the second word of the mode-1 read)
// and blocks 0 to 7 of four bytes. Block 0 is the configuration; its password bit puts the card
// in password mode, and block 7 then holds the password. Block 0 is never written. On a card in
// password mode a plain write, or a password write with another password than block 7, writes
// nothing and fails. Writing block 7 of such a card changes its password.
//
// Beside the transponder the reader holds what the service calls need:
//  - a lock data card of 16 384 bytes that a lock filled, read by address and length;
//  - the coprocessor's 256 bytes of memory, read and written by address and length;
//  - a packet sink that keeps every room-data packet it accepted, in order: up to
//    kPacketCapacity packets of up to kMaxPacketSize bytes; a full sink, or a longer packet, is
//    refused until the sink is emptied;
//  - optionally a lock-programming memory device (64 KiB) with its clock record.
// The reader's file also keeps the library's named values (see named_data.h).
//
// Operations answer kReaderDone for success. Failures answer kReaderFailed, or the code
// injected with InjectFailure under the operation's name ("OpenPort", "ClosePort", "Beep",
// "EndCardOperation", "PrepareRead", "ReadCard", "WriteBlocks", "WriteBlocksWithPassword",
// "ReadVersion", "ReadDataCard", "ReadCoprocessor", "WriteCoprocessor", "SendPacket",
// "ProbeMemoryDevice", "SendDeviceRecord", "ReadDeviceMemory", "WriteDeviceMemory").
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/shared_state.h"
#include "t5557encoder/reader.h"

namespace t5557 {

// The reader's folder: $T5557_READER_DIR when set, else "t5557reader" in the current folder
// (on Windows under %LOCALAPPDATA%\Norvik, see platform::SharedStateFolder).
std::filesystem::path ReaderFolder();

// A transponder: identifier and blocks 0 to 7.
struct Transponder {
  Block identifier{};
  std::array<Block, 8> blocks{};
  bool PasswordMode() const;
  bool operator==(const Transponder&) const = default;
};

// Block 0 of a blank card: T5557 configuration, 7 blocks, without and with the password bit.
inline constexpr Block kConfigurationPlain = {0x00, 0x14, 0x80, 0x40};
inline constexpr Block kConfigurationPassword = {0x00, 0x14, 0x80, 0x50};

inline constexpr size_t kCoprocessorSize = 256;
inline constexpr size_t kMemoryDeviceSize = 65536;

inline constexpr size_t kPacketCapacity = 2048;
inline constexpr size_t kMaxPacketSize = 128;

// A room-data packet as the sink received it.
struct Packet {
  int number;
  std::vector<uint8_t> bytes;
  bool operator==(const Packet&) const = default;
};

// The port a reader answers on until told otherwise.
inline constexpr int kDefaultReaderPort = 1;

struct ReaderState;

class EmulatedReader final : public Reader {
 public:
  explicit EmulatedReader(const std::filesystem::path& folder = ReaderFolder());

  // 1 when `port` is the reader's port.
  int OpenPort(int port) override;
  int ClosePort() override;
  // Sounds a tone and counts it.
  int Beep(int tone) override;
  int ReadVersion(std::span<char> buffer) override;
  int EndCardOperation() override;
  int PrepareRead() override;
  // Fails without a card or for another mode.
  int ReadCard(std::span<uint8_t> buffer, int mode) override;
  int WriteBlocks(std::span<const uint8_t> data, int first, int count) override;
  int WriteBlocksWithPassword(std::span<const uint8_t> data, int first, int count,
                              const Block& password) override;
  // Fails without a data card or past its end.
  int ReadDataCard(size_t address, std::span<uint8_t> buffer) override;
  // Fails past the end of the coprocessor's memory.
  int ReadCoprocessor(size_t address, std::span<uint8_t> buffer) override;
  int WriteCoprocessor(size_t address, std::span<const uint8_t> bytes) override;
  // The sink keeps the packet.
  int SendPacket(int number, std::span<const uint8_t> bytes) override;
  // The memory device answers only while attached.
  int ProbeMemoryDevice(std::span<uint8_t> identity) override;
  int SendDeviceRecord(std::span<const uint8_t, kDeviceRecordSize> record) override;
  int ReadDeviceMemory(size_t address, std::span<uint8_t> buffer) override;
  int WriteDeviceMemory(size_t address, std::span<const uint8_t> bytes) override;

 private:
  int WriteChecked(std::string_view operation, std::span<const uint8_t> data, int first, int count,
                   const std::optional<Block>& password);

  platform::SharedState<ReaderState> state_;
};

// What lies on the emulated reader, for tests and tools: it bypasses ports and injected
// failures, and the library never uses it.
class EmulatedReaderControl {
 public:
  explicit EmulatedReaderControl(const std::filesystem::path& folder = ReaderFolder());

  // The port the reader answers on (kept in its state).
  void SetPort(int port);
  // Lays a blank card on the reader (replacing any): blocks 1 to 7 zero, except block 7 which
  // holds `password` in password mode.
  void PlaceBlankCard(const Block& identifier, bool passwordMode, const Block& password = {});
  void PlaceCard(const Transponder& card);
  void RemoveCard();
  std::optional<Transponder> Card() const;
  // Lays a lock data card on the reader (replacing any); `image` is cut or zero-filled to
  // kDataCardSize bytes.
  void PlaceDataCard(std::span<const uint8_t> image);
  void RemoveDataCard();
  std::optional<std::vector<uint8_t>> DataCard() const;
  std::vector<uint8_t> Coprocessor() const;
  // The packets accepted so far, oldest first; ClearPackets empties the sink.
  std::vector<Packet> Packets() const;
  void ClearPackets();
  // The next `count` packets are refused.
  void RefusePackets(int count);
  // Attaching keeps the device's memory and record; a new device starts zeroed.
  void AttachMemoryDevice();
  void DetachMemoryDevice();
  bool MemoryDeviceAttached() const;
  std::vector<uint8_t> MemoryDevice() const;
  // Fills device memory from `address` directly (as a lock would), attached or not.
  void LoadMemoryDevice(size_t address, std::span<const uint8_t> bytes);
  // The last clock record the device took, if any.
  std::optional<std::vector<uint8_t>> DeviceRecord() const;
  // How often the tone was sounded since the reader's state was made.
  int ToneCount(int tone) const;
  // Every tone sounded so far with its count, lowest tone first.
  std::vector<std::pair<int, int>> Tones() const;
  // The next `times` calls of `operation` answer `code` and do nothing else.
  void InjectFailure(std::string_view operation, int code, int times = 1);
  // Keeps the reader busy for `duration`: every call from any process waits until it is over.
  // `held` runs once the reader is held.
  void HoldBusy(std::chrono::milliseconds duration, const std::function<void()>& held = {});
  // Changes found interrupted (a process that died in the middle of one) and repaired.
  uint64_t Repairs() const;

  const std::filesystem::path& StateFile() const;

 private:
  platform::SharedState<ReaderState> state_;
};

// The library's named values, kept in the reader's state (see named_data.h): at most
// kNamedValueSlots names of up to kNamedValueSize bytes each.
inline constexpr size_t kNamedValueSlots = 4;
inline constexpr size_t kNamedValueSize = kDataCardSize;
// False when nothing is stored under the name (`buffer` is then zero).
bool LoadReaderValue(const std::filesystem::path& folder, std::string_view name,
                     std::span<uint8_t> buffer);
// False when the value is too long or every slot holds another name.
bool StoreReaderValue(const std::filesystem::path& folder, std::string_view name,
                      std::span<const uint8_t> bytes);

}  // namespace t5557
