/*
 * Builds the data card image a lock would leave. PutSettings writes the settings at the fixed
 * offsets of lock_data.h. LockDataCard then picks where records start from the version mark,
 * writes the same used length into both header copies, and encodes the events after that start.
 * Events that do not fit on the card are dropped.
 */
#include "t5557encoder/lock_simulator.h"

#include <algorithm>

#include "t5557encoder/card_kinds.h"

namespace t5557 {
namespace {

void PutClock(std::vector<uint8_t>& card, size_t at, const DateTime& t) {
  card[at] = ToBcd(t.year - 2000);
  card[at + 1] = ToBcd(t.month);
  card[at + 2] = ToBcd(t.day);
  card[at + 3] = ToBcd(t.hour);
  card[at + 4] = ToBcd(t.minute);
}

// Writes the used length high byte first into header bytes 1-2. Without the mark, bytes 10-13 stay
// zero, which sends the reader to record start 0x100.
void PutHeader(std::vector<uint8_t>& card, size_t at, size_t usedLength, bool versionMark) {
  card[at + kHeaderLength] = static_cast<uint8_t>(usedLength >> 8);
  card[at + kHeaderLength + 1] = static_cast<uint8_t>(usedLength);
  if (versionMark) std::copy(kVersionMark.begin(), kVersionMark.end(), card.begin() + at + kHeaderVersion);
}

void PutSettings(std::vector<uint8_t>& card, const LockSettings& s) {
  RoomCodeBytes room = RoomCode(s.room.c_str());
  std::copy(room.begin(), room.end(), card.begin() + kLockRoomCode);
  card[kLockBuilding] = s.building;
  card[kLockFloor] = s.floor;
  card[kLockOptions] = s.options;
  std::copy(s.matchMask.begin(), s.matchMask.end(), card.begin() + kLockMask);
  std::copy(s.systemCode.begin(), s.systemCode.end(), card.begin() + kLockSystemCode);
  card[kLockSeconds] = ToBcd(s.time.second);
  PutClock(card, kLockClock, s.time);
  // The status word goes low byte first, while the 16-bit value below goes high byte first.
  card[kLockStatusWord] = static_cast<uint8_t>(s.status);
  card[kLockStatusWord + 1] = static_cast<uint8_t>(s.status >> 8);
  card[kLockStatusByte] = s.statusByte;
  PutClock(card, kLockCutOff, s.cutOff);
  card[kLockValue] = static_cast<uint8_t>(s.value >> 8);
  card[kLockValue + 1] = static_cast<uint8_t>(s.value);
  std::copy(s.lastCard.begin(), s.lastCard.end(), card.begin() + kLockLastCard);
  // At most 22 identifiers of 4 bytes each are written, so the list ends exactly at 0xB0 (0x58 +
  // 88) and never reaches the header. Extra entries are ignored.
  for (size_t n = 0; n < std::min(s.listedCards.size(), kLockListedCount); ++n)
    std::copy(s.listedCards[n].begin(), s.listedCards[n].end(), card.begin() + kLockListedCards + 4 * n);
}

}  // namespace

std::vector<uint8_t> LockDataCard(const LockSettings& settings,
                                  const std::vector<OpenDoorRecord>& events) {
  // Starts all zero, so every byte not set below, including the rest of both headers, reads as
  // zero.
  std::vector<uint8_t> card(kDataCardSize);
  PutSettings(card, settings);
  size_t first = settings.versionMark ? kRecordsAfterVersionMark : kRecordsOtherwise;
  // With the mark: (16384 - 192) / 8 = 2024 records fit. Without it: (16384 - 256) / 8 = 2016.
  size_t room = (kDataCardSize - first) / kOpenDoorRecordSize;
  size_t count = std::min(events.size(), room);
  // For example, three events after 0xC0 give 192 + 24 = 216 (0xD8).
  size_t used = first + kOpenDoorRecordSize * count;
  // Both headers are written before the records, so with the mark and more than six events the
  // records overwrite the second copy at 0xF0.
  PutHeader(card, kHeader, used, settings.versionMark);
  PutHeader(card, kSecondHeader, used, settings.versionMark);
  for (size_t i = 0; i < count; ++i) {
    auto record = EncodeOpenDoorRecord(events[i]);
    std::copy(record.begin(), record.end(), card.begin() + first + kOpenDoorRecordSize * i);
  }
  return card;
}

}  // namespace t5557
