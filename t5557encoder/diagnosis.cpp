/*
 * Reads the fields a lock's checks need, taking them from a data-card record into Lock and from an
 * information record into Card. DiagnoseRecords then applies the checks shared by all kinds:
 * system code, the lock's list of card numbers and a stopped lock. After that it hands over to one
 * function per card kind. Each kind function tests in a fixed order and returns the code of the
 * first test that fails, so that order decides which of several faults is reported. The lock's own
 * clock text is the reference for every date and time comparison.
 */
#include "t5557encoder/diagnosis.h"

#include <array>
#include <string>

#include "t5557encoder/card_image.h"
#include "t5557encoder/conversions.h"
#include "t5557encoder/record_fields.h"
#include "t5557encoder/t5557encoder.h"

namespace t5557 {
namespace {

// Bit 0 stops the lock only when the status byte is also zero (see DiagnoseRecords).
constexpr int kStatusStopped = 0x01;      // status word bit 0
constexpr int kStatusBarred = 0x02;       // status word bit 1
constexpr int kOptionStaffExpiry = 0x04;  // options bit 2
// Where "hh:nn:ss" begins in "yyyy-mm-dd hh:nn:ss": ten date characters plus the separating space.
constexpr size_t kTimeOfDayStart = 11;

// The fields the rules look at, read once from the two records.
struct Lock {
  uint8_t building;
  int floor;
  std::string roomCode;  // 6 bytes
  std::array<uint8_t, 6> mask;
  int options;
  std::string systemCode;
  std::string cutOff;
  std::string time;
  int status;
  int statusByte;
  // The whole data-card record, kept so that Listed can read the lock's card-number list from it
  // after the fixed fields.
  const char* record;
};

struct Card {
  std::string number;
  CardKind kind;
  uint8_t building;
  int firstFloor;
  int secondFloor;
  std::string roomCode;  // 6 bytes
  std::string start;
  std::string end;
  std::array<std::string, 6> times;
  bool allFloors;
  bool wholeBuilding;
  std::string systemCode;
};

// Copies exactly `count` bytes, zero bytes included, so that room codes are compared byte for byte
// in RoomMatches.
std::string Bytes(const char* record, size_t offset, size_t count) {
  return std::string(record + offset, count);
}

Lock ReadLock(const char* r) {
  Lock lock{static_cast<uint8_t>(r[T5557_DATA_BUILDING]),
            GetInt16(r, T5557_DATA_FLOOR),
            Bytes(r, T5557_DATA_ROOM_CODE, 6),
            {},
            GetInt16(r, T5557_DATA_OPTIONS),
            GetText(r, T5557_DATA_SYSTEM_CODE, 9),
            GetText(r, T5557_DATA_CUT_OFF, T5557_DATE_TIME_SIZE),
            GetText(r, T5557_DATA_LOCK_TIME, T5557_DATE_TIME_SIZE),
            GetInt16(r, T5557_DATA_STATUS),
            GetInt16(r, T5557_DATA_STATUS_BYTE),
            r};
  // Hex pairs of the mask text become six mask bytes. A missing or non-hex digit reads as 0, and a
  // zero mask byte lets that room byte match whatever the card holds.
  HexToBytes(GetText(r, T5557_DATA_MASK, 13).c_str(), lock.mask);
  return lock;
}

Card ReadCard(const char* r) {
  Card card{GetText(r, T5557_INFO_CARD_NUMBER, T5557_CARD_NUMBER_SIZE),
            static_cast<CardKind>(GetInt16(r, T5557_INFO_KIND)),
            static_cast<uint8_t>(r[T5557_INFO_BUILDING]),
            GetInt16(r, T5557_INFO_FIRST_FLOOR),
            GetInt16(r, T5557_INFO_SECOND_FLOOR),
            Bytes(r, T5557_INFO_ROOM_CODE, 6),
            GetText(r, T5557_INFO_START, T5557_DATE_TIME_SIZE),
            GetText(r, T5557_INFO_END, T5557_DATE_TIME_SIZE),
            {},
            GetInt16(r, T5557_INFO_ALL_FLOORS) != 0,
            GetInt16(r, T5557_INFO_WHOLE_BUILDING) != 0,
            GetText(r, T5557_INFO_SYSTEM_CODE, 9)};
  // Six time texts, T5557_INFO_TIME_STEP apart, which WithinAPeriod reads as three begin-end
  // pairs.
  for (size_t i = 0; i < card.times.size(); ++i)
    card.times[i] = GetText(r, T5557_INFO_TIME1 + T5557_INFO_TIME_STEP * i, T5557_TIME_SIZE);
  return card;
}

// --- Rules shared by several kinds ---

bool Listed(const Lock& lock, const Card& card) {
  // Each of the T5557_DATA_LISTED_COUNT card-number texts on the lock is compared with the card's
  // number, and one match is enough.
  for (size_t n = 0; n < T5557_DATA_LISTED_COUNT; ++n) {
    std::string listed = GetText(lock.record, T5557_DATA_LISTED_CARDS + T5557_CARD_NUMBER_SIZE * n,
                                 T5557_CARD_NUMBER_SIZE);
    if (listed == card.number) return true;
  }
  return false;
}

bool RoomMatches(const Lock& lock, const Card& card) {
  for (size_t i = 0; i < lock.mask.size(); ++i) {
    auto card_byte = static_cast<uint8_t>(card.roomCode[i]);
    auto lock_byte = static_cast<uint8_t>(lock.roomCode[i]);
    // Only bits set in the mask are compared. For example, mask 0xF0 with card byte 0x12 and lock
    // byte 0x1F gives 0x10 on both sides, which is a match.
    if ((card_byte & lock.mask[i]) != (lock_byte & lock.mask[i])) return false;
  }
  return true;
}

bool Barred(const Lock& lock) { return (lock.status & kStatusBarred) != 0; }
// A date that a damaged card or data card holds in bytes that are not BCD is no date: the card
// counts as outside its validity, never as valid.
bool Expired(const Lock& lock, const Card& card) {
  return IsUnreadable(card.end) || IsUnreadable(lock.time) || card.end < lock.time;
}
bool NotYetValid(const Lock& lock, const Card& card) {
  return IsUnreadable(card.start) || IsUnreadable(lock.time) || card.start > lock.time;
}
bool StaffExpired(const Lock& lock, const Card& card) {
  return (lock.options & kOptionStaffExpiry) != 0 && Expired(lock, card);
}

// Bounds included; a period with empty texts never matches.
bool WithinAPeriod(const Lock& lock, const Card& card) {
  std::string time_of_day = lock.time.size() > kTimeOfDayStart ? lock.time.substr(kTimeOfDayStart) : "";
  if (IsUnreadable(time_of_day)) return false;
  // Pairs (0,1), (2,3) and (4,5). A lock time "12:30:00" lies in the period "08:00:00" to
  // "18:00:00" because both text comparisons hold. An unreadable bound skips only its own period.
  for (size_t p = 0; p < card.times.size(); p += 2) {
    const std::string& begin = card.times[p];
    const std::string& end = card.times[p + 1];
    if (IsUnreadable(begin) || IsUnreadable(end)) continue;
    if (begin <= time_of_day && time_of_day <= end) return true;
  }
  return false;
}

// --- Kinds ---

int Guest(const Lock& lock, const Card& card) {
  if (!RoomMatches(lock, card)) return T5557_DIAG_ROOM;
  // A start later than the lock's clock is not refused here. The start only has to be readable,
  // and it is then held against the lock's cut-off text: a start that sorts before the cut-off
  // gives T5557_DIAG_CUT_OFF.
  if (Expired(lock, card) || IsUnreadable(card.start)) return T5557_DIAG_VALIDITY;
  if (card.start < lock.cutOff) return T5557_DIAG_CUT_OFF;
  if (Barred(lock)) return T5557_DIAG_LOCK_BARRED;
  return T5557_OK;
}

int Floor(const Lock& lock, const Card& card) {
  // A barred lock is reported first, even for a card of another building. The floor bounds are
  // inclusive: floors 3 to 5 accept a lock on floor 4 and refuse floor 6.
  if (Barred(lock)) return T5557_DIAG_LOCK_BARRED;
  if (card.building != lock.building) return T5557_DIAG_BUILDING;
  if (lock.floor < card.firstFloor || lock.floor > card.secondFloor) return T5557_DIAG_FLOOR;
  if (StaffExpired(lock, card)) return T5557_DIAG_VALIDITY;
  return WithinAPeriod(lock, card) ? T5557_OK : T5557_DIAG_VALIDITY;
}

// No barred or period test here: only the building byte, and the end of validity when options bit
// 2 is set.
int Building(const Lock& lock, const Card& card) {
  if (card.building != lock.building) return T5557_DIAG_BUILDING;
  if (StaffExpired(lock, card)) return T5557_DIAG_VALIDITY;
  return T5557_OK;
}

int MasterKey(const Lock& lock, const Card& card) {
  return StaffExpired(lock, card) ? T5557_DIAG_VALIDITY : T5557_OK;
}

// Checkout floor values run from the higher floor down: the card holds (top, bottom).
int Checkout(const Lock& lock, const Card& card) {
  if (StaffExpired(lock, card)) return T5557_DIAG_VALIDITY;
  // allFloors accepts before the building is compared, whereas wholeBuilding accepts only after
  // it.
  if (card.allFloors) return T5557_OK;
  if (card.building != lock.building) return T5557_DIAG_BUILDING;
  if (card.wholeBuilding) return T5557_OK;
  // With first floor 5 and second floor 3, locks on floors 3 to 5 pass, while floor 6 or floor 2
  // gives T5557_DIAG_FLOOR.
  if (lock.floor > card.firstFloor || lock.floor < card.secondFloor) return T5557_DIAG_FLOOR;
  return T5557_OK;
}

int Office(const Lock& lock, const Card& card) {
  if (Barred(lock)) return T5557_DIAG_LOCK_BARRED;
  if (!RoomMatches(lock, card)) return T5557_DIAG_ROOM;
  if (NotYetValid(lock, card) || Expired(lock, card)) return T5557_DIAG_VALIDITY;
  return WithinAPeriod(lock, card) ? T5557_OK : T5557_DIAG_VALIDITY;
}

}  // namespace

int DiagnoseRecords(const char* dataRecord, const char* infoRecord) {
  Lock lock = ReadLock(dataRecord);
  Card card = ReadCard(infoRecord);
  if (card.systemCode != lock.systemCode) return T5557_DIAG_OTHER_SYSTEM;
  if (Listed(lock, card)) return T5557_DIAG_LISTED;
  // Both conditions are needed: status bit 0 alone, or a zero status byte alone, lets the card go
  // on to its kind's rules.
  if ((lock.status & kStatusStopped) != 0 && lock.statusByte == 0) return T5557_DIAG_LOCK_STOPPED;
  switch (card.kind) {
    case CardKind::kGuest: return Guest(lock, card);
    case CardKind::kFloor: return Floor(lock, card);
    case CardKind::kBuilding: return Building(lock, card);
    case CardKind::kEmergency:
    case CardKind::kChief: return MasterKey(lock, card);
    case CardKind::kCheckout: return Checkout(lock, card);
    case CardKind::kOffice: return Office(lock, card);
    // Emergency and chief cards share MasterKey. Any kind not named in this switch is accepted.
    default: return T5557_OK;
  }
}

}  // namespace t5557
