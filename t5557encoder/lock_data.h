#pragma once
// The lock data card: 16 384 bytes a lock fills with its settings and its open-door records,
// read from the memory device or the reader.
//
//   0x10-0x15  room code          0x16 building     0x17 floor      0x18 options
//   0x19-0x1E  match mask         0x20-0x23 system code
//   0x27       clock seconds, 0x28-0x2C clock year-2000, month, day, hour, minute (BCD)
//   0x2D-0x2E  status word (low byte first)         0x2F status byte
//   0x30-0x34  guest cut-off time (as the clock)    0x38-0x39 a 16-bit value, high byte first
//   0x40-0x43  one card identifier                  0x58-0xAF 22 listed card identifiers
//   0xB0-0xBF  header: bytes 1-2 used length (high byte first), bytes 10-13 "V2.0"
//   0xF0-0xFF  second copy of the header
//   0xC0 (with "V2.0" in the first copy) or 0x100, up to the used length: open-door records
//
// Open-door record, 8 bytes:
//   0-3  card identifier      4  year-2000 bits 3-0 | month
//   5    type bits 2-0 | day  6  check bits 7-5 | hour
//   7    type bit 3 | year-2000 bit 4 | minute
// The check is bits 7-5 of the 8-bit sum of the record taken with the check bits zero.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "t5557encoder/constants.h"
#include "t5557encoder/conversions.h"
#include "t5557encoder/reader.h"

namespace t5557 {

inline constexpr size_t kLockRoomCode = 0x10;
inline constexpr size_t kLockBuilding = 0x16;
inline constexpr size_t kLockFloor = 0x17;
inline constexpr size_t kLockOptions = 0x18;
inline constexpr size_t kLockMask = 0x19;
inline constexpr size_t kLockSystemCode = 0x20;
inline constexpr size_t kLockSeconds = 0x27;
inline constexpr size_t kLockClock = 0x28;
inline constexpr size_t kLockStatusWord = 0x2D;
inline constexpr size_t kLockStatusByte = 0x2F;
inline constexpr size_t kLockCutOff = 0x30;
inline constexpr size_t kLockValue = 0x38;
inline constexpr size_t kLockLastCard = 0x40;
inline constexpr size_t kLockListedCards = 0x58;
inline constexpr size_t kLockListedCount = 22;
inline constexpr size_t kHeader = 0xB0;
inline constexpr size_t kSecondHeader = 0xF0;
inline constexpr size_t kHeaderSize = 16;
inline constexpr size_t kHeaderLength = 1;
inline constexpr size_t kHeaderVersion = 10;
inline constexpr std::string_view kVersionMark = "V2.0";
inline constexpr size_t kRecordsAfterVersionMark = 0xC0;
inline constexpr size_t kRecordsOtherwise = 0x100;
inline constexpr size_t kOpenDoorRecordSize = 8;

struct OpenDoorRecord {
  Code identifier{};
  int type = 0;    // 0 to 15
  DateTime time;   // full year 2000 to 2031, seconds 0
  bool operator==(const OpenDoorRecord&) const = default;
};

// The 8 bytes of a record, check bits included.
std::array<uint8_t, kOpenDoorRecordSize> EncodeOpenDoorRecord(const OpenDoorRecord& record);

// Reads the data card into `card` (through the memory device when it is attached, else the
// reader's data card): the header copies first, then the used length from address 0. The
// used length is that of the first header copy marked "V2.0", else the whole card; never more
// than the card. 1, or the device's failure code.
int ReadLockDataCard(Reader& reader, std::span<uint8_t, kDataCardSize> card,
                     uint16_t& usedLength);

// Where the open-door records of `card` start.
uint16_t FirstOpenDoorRecord(std::span<const uint8_t, kDataCardSize> card);

// Fills the data-card record (the caller's T5557_DATA_RECORD_SIZE bytes, cleared) from `card`;
// the lock's system code text only with `withSystemCode`.
void FillDataCardRecord(std::span<const uint8_t, kDataCardSize> card, char* record,
                        bool withSystemCode);

// The next record with a good check and a possible date at or after `cursor` (never before
// 0xC0) and before `usedLength`; the cursor moves past it. Nothing at the end.
std::optional<OpenDoorRecord> NextOpenDoorRecord(std::span<const uint8_t, kDataCardSize> card,
                                                 uint16_t usedLength, uint16_t& cursor);

// The text of a lock's clock-form time (year-2000, month, day, hour, minute in BCD) and its
// BCD second.
std::string LockTimeText(std::span<const uint8_t> fiveBcdBytes, uint8_t bcdSecond);

}  // namespace t5557
