#pragma once
// The desk reader the library drives, emulated: a reader on a numbered port with at most one
// T5557 transponder lying on it. All of its state lives in files in one folder (see
// ReaderFolder), so the library inside a caller's process, a command-line tool and a test all
// see the same card.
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
//  - a packet sink that keeps every room-data packet it accepted, in order;
//  - optionally a lock-programming memory device (64 KiB) with its clock record.
//
// Operations answer 1 for success. Failures answer 0, or the code injected with InjectFailure
// under the operation's name ("OpenPort", "ClosePort", "Beep", "EndCardOperation",
// "PrepareRead", "ReadCard", "WriteBlocks", "WriteBlocksWithPassword", "ReadVersion",
// "ReadDataCard", "ReadCoprocessor", "WriteCoprocessor", "SendPacket", "ProbeMemoryDevice",
// "SendDeviceRecord", "ReadDeviceMemory", "WriteDeviceMemory").
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/device_state.h"

namespace t5557 {

using Block = std::array<uint8_t, 4>;

// The reader's folder: $T5557_READER_DIR when set, else "t5557reader" in the current folder.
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

inline constexpr size_t kDataCardSize = 16384;
inline constexpr size_t kCoprocessorSize = 256;
inline constexpr size_t kMemoryDeviceSize = 65536;
inline constexpr size_t kDeviceRecordSize = 16;

// A room-data packet as the sink received it.
struct Packet {
  int number;
  std::vector<uint8_t> bytes;
  bool operator==(const Packet&) const = default;
};

// The port a reader answers on until told otherwise.
inline constexpr int kDefaultReaderPort = 1;

class EmulatedReader {
 public:
  explicit EmulatedReader(std::filesystem::path folder = ReaderFolder());

  // --- What the library calls ---

  // 1 when `port` is the reader's port.
  int OpenPort(int port);
  int ClosePort();
  // Sounds a tone (3 success, 12 alarm) and counts it.
  int Beep(int tone);
  // Ends a card operation; prepares a read.
  int EndCardOperation();
  int PrepareRead();
  // Mode 1: 8 bytes, block 0 then the identifier. Mode 0: the 28 bytes of blocks 1 to 7.
  // Fails without a card or for another mode.
  int ReadCard(std::span<uint8_t> buffer, int mode);
  // Writes `count` consecutive blocks from `first`, four bytes each from `data`.
  int WriteBlocks(std::span<const uint8_t> data, int first, int count);
  int WriteBlocksWithPassword(std::span<const uint8_t> data, int first, int count,
                              const Block& password);
  // The reader's version text, zero-terminated, at most 30 bytes.
  int ReadVersion(std::span<char> buffer);
  // Reads buffer.size() bytes of the lock data card from `address`; fails without a data card
  // or past its end.
  int ReadDataCard(size_t address, std::span<uint8_t> buffer);
  // Coprocessor memory; fails past its end.
  int ReadCoprocessor(size_t address, std::span<uint8_t> buffer);
  int WriteCoprocessor(size_t address, std::span<const uint8_t> bytes);
  // Sends one room-data packet; the sink keeps it.
  int SendPacket(int number, std::span<const uint8_t> bytes);

  // --- The lock-programming memory device, answering only while attached ---

  // 1 with 8 bytes of device identity when attached.
  int ProbeMemoryDevice(std::span<uint8_t> identity);
  // Takes the 16-byte clock record.
  int SendDeviceRecord(std::span<const uint8_t, kDeviceRecordSize> record);
  int ReadDeviceMemory(size_t address, std::span<uint8_t> buffer);
  int WriteDeviceMemory(size_t address, std::span<const uint8_t> bytes);

  // --- Control, for tests and tools ---

  // The port the reader answers on (kept in the folder).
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
  // How often the tone was sounded since the folder was made.
  int ToneCount(int tone) const;
  // The next `times` calls of `operation` answer `code` and do nothing else.
  void InjectFailure(std::string_view operation, int code, int times = 1);

 private:
  int WriteChecked(std::span<const uint8_t> data, int first, int count,
                   const std::optional<Block>& password);
  std::optional<int> Failure(std::string_view operation) const;
  std::vector<uint8_t> Memory(std::string_view file, size_t size) const;
  int ReadMemory(std::string_view file, size_t size, size_t address, std::span<uint8_t> buffer) const;
  int WriteMemory(std::string_view file, size_t size, size_t address,
                  std::span<const uint8_t> bytes) const;

  platform::DeviceStateFolder state_;
};

}  // namespace t5557
