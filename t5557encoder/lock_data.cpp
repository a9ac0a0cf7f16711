/*
 * Reads a lock's data card, either from a memory device or through the reader's data-card read,
 * and decodes it. The used length comes from whichever of two headers carries the version mark,
 * capped at the card size. That length bounds the walk over 8-byte open-door records, which a
 * 3-bit sum check and a plausibility test on the time filter. FillDataCardRecord copies the lock's
 * fixed fields into the caller's record layout, and EncodeOpenDoorRecord builds records in the
 * same bit layout that DecodeRecord reads.
 */
#include "t5557encoder/lock_data.h"

#include <algorithm>
#include <cstring>

#include "t5557encoder/card_image.h"
#include "t5557encoder/record_fields.h"
#include "t5557encoder/t5557encoder.h"

namespace t5557 {
namespace {


// The top three bits of byte 6 hold a record's check; the hour keeps the low five bits of that
// byte.
constexpr uint8_t kCheckBits = 0xE0;

// --- Device access ---

int ReadFrom(Reader& reader, bool memoryDevice, size_t address, std::span<uint8_t> buffer) {
  // Both paths fill `buffer` from `address` and report kReaderDone on success.
  return memoryDevice ? reader.ReadDeviceMemory(address, buffer) : reader.ReadDataCard(address, buffer);
}

bool HasVersionMark(std::span<const uint8_t> header) {
  // Compares at offset kHeaderVersion, so the header span must reach past the mark.
  return std::equal(kVersionMark.begin(), kVersionMark.end(), header.begin() + kHeaderVersion);
}

uint16_t HeaderLength(std::span<const uint8_t> header) {
  // Big-endian: length bytes 0x01, 0x80 give 384.
  return static_cast<uint16_t>(header[kHeaderLength] << 8 | header[kHeaderLength + 1]);
}

// --- Open-door records ---

uint8_t RecordCheck(std::span<const uint8_t> record) {
  // Sums all eight bytes modulo 256, with byte 6's check bits masked so the check never counts
  // itself, then keeps the top three bits. A sum of 0x1F3 wraps to 0xF3 and gives a check of 0xE0.
  uint8_t sum = 0;
  for (size_t i = 0; i < kOpenDoorRecordSize; ++i)
    sum = static_cast<uint8_t>(sum + (i == 6 ? record[i] & ~kCheckBits : record[i]));
  return sum & kCheckBits;
}

OpenDoorRecord DecodeRecord(std::span<const uint8_t> r) {
  OpenDoorRecord record;
  std::copy_n(r.begin(), 4, record.identifier.begin());
  // The type has four bits: bit 3 from bit 7 of byte 7 and bits 0 to 2 from the top of byte 5. The
  // year's bit 4 comes from bit 6 of byte 7. With byte 4 = 0x3A and byte 7 = 0x5E this yields year
  // 2000 + 16 + 3 = 2019, month 10 and minute 30.
  record.type = (r[7] & 0x80) >> 4 | r[5] >> 5;
  record.time.year = 2000 + ((r[7] & 0x40) >> 2) + (r[4] >> 4);
  record.time.month = r[4] & 0x0F;
  record.time.day = r[5] & 0x1F;
  record.time.hour = r[6] & 0x1F;
  record.time.minute = r[7] & 0x3F;
  return record;
}

bool IsPossible(const DateTime& t) {
  // Days 1 to 31 pass for every month, and there is no lower bound on hour or minute because both
  // are unsigned bit fields here.
  return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour <= 23 && t.minute <= 59;
}

// --- Record fields ---

std::string CardNumberAt(std::span<const uint8_t> card, size_t address) {
  return CardNumberText({card[address], card[address + 1], card[address + 2], card[address + 3]});
}

}  // namespace

std::array<uint8_t, kOpenDoorRecordSize> EncodeOpenDoorRecord(const OpenDoorRecord& record) {
  // The year goes in five bits split over bytes 4 and 7, so 2000 to 2031 round-trip through
  // DecodeRecord.
  int year = record.time.year - 2000;
  std::array<uint8_t, kOpenDoorRecordSize> r{};
  std::copy(record.identifier.begin(), record.identifier.end(), r.begin());
  r[4] = static_cast<uint8_t>((year & 0x0F) << 4 | (record.time.month & 0x0F));
  r[5] = static_cast<uint8_t>((record.type & 0x07) << 5 | (record.time.day & 0x1F));
  r[6] = static_cast<uint8_t>(record.time.hour & 0x1F);
  r[7] = static_cast<uint8_t>((record.type & 0x08) << 4 | (year & 0x10) << 2 | (record.time.minute & 0x3F));
  // The check is summed with byte 6 holding only the hour, then ORed into its top three bits.
  r[6] |= RecordCheck(r);
  return r;
}

int ReadLockDataCard(Reader& reader, std::span<uint8_t, kDataCardSize> card,
                     uint16_t& usedLength) {
  // The whole buffer is cleared first, so any byte past the used length reads as zero.
  std::fill(card.begin(), card.end(), uint8_t{0});
  std::array<uint8_t, 8> identity{};
  bool memory_device = reader.ProbeMemoryDevice(identity) == kReaderDone;
  std::array<uint8_t, kHeaderSize> second{};
  auto first = card.first(kHeaderSize);
  if (int result = ReadFrom(reader, memory_device, kHeader, first); result != kReaderDone) return result;
  if (int result = ReadFrom(reader, memory_device, kSecondHeader, second); result != kReaderDone)
    return result;
  size_t length = kDataCardSize;
  // The first header wins when both carry the mark; with neither, the full card size is read.
  if (HasVersionMark(first))
    length = HeaderLength(first);
  else if (HasVersionMark(second))
    length = HeaderLength(second);
  // A damaged header may claim more than the card holds.
  length = std::min(length, kDataCardSize);
  // This read starts at 0 and covers the header copy read before, replacing it with the same span
  // of the card.
  if (int result = ReadFrom(reader, memory_device, 0, card.first(length)); result != kReaderDone)
    return result;
  // `usedLength` changes only when every read succeeded; a failed read returns the reader's code
  // and leaves it as it was.
  usedLength = static_cast<uint16_t>(length);
  return kReaderDone;
}

uint16_t FirstOpenDoorRecord(std::span<const uint8_t, kDataCardSize> card) {
  return HasVersionMark(card.subspan(kHeader, kHeaderSize)) ? kRecordsAfterVersionMark
                                                             : kRecordsOtherwise;
}

std::string LockTimeText(std::span<const uint8_t> fiveBcdBytes, uint8_t bcdSecond) {
  std::array<uint8_t, 6> fields{};
  std::copy_n(fiveBcdBytes.begin(), 5, fields.begin());
  // Five BCD date-time bytes plus the second; the cut-off time passes 0 for its second.
  fields[5] = bcdSecond;
  return BcdDateTimeText(fields);
}

void FillDataCardRecord(std::span<const uint8_t, kDataCardSize> card, char* record,
                        bool withSystemCode) {
  record[T5557_DATA_BUILDING] = static_cast<char>(card[kLockBuilding]);
  PutInt16(record, T5557_DATA_FLOOR, card[kLockFloor]);
  std::memcpy(record + T5557_DATA_ROOM_CODE, card.data() + kLockRoomCode, 6);
  PutText(record, T5557_DATA_MASK, BytesToHex(card.subspan(kLockMask, 6)));
  PutInt16(record, T5557_DATA_OPTIONS, card[kLockOptions]);
  if (withSystemCode)
    PutText(record, T5557_DATA_SYSTEM_CODE, BytesToHex(card.subspan(kLockSystemCode, 4)));
  PutText(record, T5557_DATA_CUT_OFF, LockTimeText(card.subspan(kLockCutOff, 5), 0));
  PutText(record, T5557_DATA_LOCK_TIME, LockTimeText(card.subspan(kLockClock, 5), card[kLockSeconds]));
  // The value is big-endian and the status word little-endian: bytes 0x12, 0x34 give 0x1234 and
  // 0x3412 respectively.
  PutInt16(record, T5557_DATA_VALUE, card[kLockValue] << 8 | card[kLockValue + 1]);
  PutInt16(record, T5557_DATA_STATUS, card[kLockStatusWord] | card[kLockStatusWord + 1] << 8);
  PutText(record, T5557_DATA_LAST_CARD, CardNumberAt(card, kLockLastCard));
  for (size_t n = 0; n < kLockListedCount; ++n)
    PutText(record, T5557_DATA_LISTED_CARDS + T5557_CARD_NUMBER_SIZE * n,
            CardNumberAt(card, kLockListedCards + 4 * n));
  PutInt16(record, T5557_DATA_STATUS_BYTE, card[kLockStatusByte]);
}

std::optional<OpenDoorRecord> NextOpenDoorRecord(std::span<const uint8_t, kDataCardSize> card,
                                                 uint16_t usedLength, uint16_t& cursor) {
  // A cursor below the first record position is raised to it, so a cursor of 0 starts at the
  // records.
  cursor = std::max<uint16_t>(cursor, kRecordsAfterVersionMark);
  // Records lie on 8-byte steps from 0xC0, so none runs past the card.
  while (cursor < usedLength && cursor + kOpenDoorRecordSize <= kDataCardSize) {
    auto bytes = card.subspan(cursor, kOpenDoorRecordSize);
    // The cursor moves past each record before it is tested, so a later call resumes after the one
    // returned and a rejected record is never looked at again.
    cursor = static_cast<uint16_t>(cursor + kOpenDoorRecordSize);
    // Records failing the sum check or holding an impossible time are skipped; once the used
    // length is passed, every later call returns nothing.
    if (RecordCheck(bytes) != (bytes[6] & kCheckBits)) continue;
    OpenDoorRecord record = DecodeRecord(bytes);
    if (IsPossible(record.time)) return record;
  }
  return std::nullopt;
}

}  // namespace t5557
