#pragma once
// The desk reader as the card library sees it: exactly the operations the library calls. The
// emulated reader is one implementation; a real reader, or a test's fake, plugs in beside it.
//
// Every operation answers kReaderDone for success; any other value is a failure, which the
// library passes on where its exports say so.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace t5557 {

inline constexpr int kReaderDone = 1;
inline constexpr int kReaderFailed = 0;

using Block = std::array<uint8_t, 4>;

// A lock data card, and the clock record of the lock-programming memory device.
inline constexpr size_t kDataCardSize = 16384;
inline constexpr size_t kDeviceRecordSize = 16;

class Reader {
 public:
  virtual ~Reader() = default;

  // --- Port and tones ---
  virtual int OpenPort(int port) = 0;
  virtual int ClosePort() = 0;
  // Tone 3 success, 12 alarm.
  virtual int Beep(int tone) = 0;
  // The reader's version text, zero-terminated, at most 30 bytes.
  virtual int ReadVersion(std::span<char> buffer) = 0;

  // --- The transponder ---
  // Ends a card operation (after writes, before transfers).
  virtual int EndCardOperation() = 0;
  // Prepares a card read; called just before ReadCard.
  virtual int PrepareRead() = 0;
  // Mode 1: 8 bytes, the second 4-byte word is the card identifier. Mode 0: the 28 bytes of
  // blocks 1 to 7.
  virtual int ReadCard(std::span<uint8_t> buffer, int mode) = 0;
  // Writes `count` consecutive blocks from `first`, four bytes each from `data`: plainly, or
  // with the card's password.
  virtual int WriteBlocks(std::span<const uint8_t> data, int first, int count) = 0;
  virtual int WriteBlocksWithPassword(std::span<const uint8_t> data, int first, int count,
                                      const Block& password) = 0;

  // --- The lock data card, the coprocessor and the room-data packets ---
  virtual int ReadDataCard(size_t address, std::span<uint8_t> buffer) = 0;
  virtual int ReadCoprocessor(size_t address, std::span<uint8_t> buffer) = 0;
  virtual int WriteCoprocessor(size_t address, std::span<const uint8_t> bytes) = 0;
  // Sends one room-data packet; kReaderDone when accepted.
  virtual int SendPacket(int number, std::span<const uint8_t> bytes) = 0;

  // --- The lock-programming memory device ---
  // kReaderDone, with 8 bytes of device identity, when the device is attached.
  virtual int ProbeMemoryDevice(std::span<uint8_t> identity) = 0;
  virtual int SendDeviceRecord(std::span<const uint8_t, kDeviceRecordSize> record) = 0;
  virtual int ReadDeviceMemory(size_t address, std::span<uint8_t> buffer) = 0;
  virtual int WriteDeviceMemory(size_t address, std::span<const uint8_t> bytes) = 0;
};

}  // namespace t5557
