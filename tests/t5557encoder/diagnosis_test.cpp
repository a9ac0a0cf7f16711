// T5557_Diagnose: every result, reached by a simulated lock and a card on the reader.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "t5557encoder/card_io.h"
#include "t5557encoder/card_kinds.h"
#include "t5557encoder/lock_simulator.h"
#include "t5557encoder/record_fields.h"
#include "tests/t5557encoder/reader_fixture.h"

namespace t5557 {
namespace {

constexpr Block kIdentifier = {0x0A, 0x1B, 0x2C, 0x3D};
constexpr Code kHotelCode = {0xB7, 0x91, 0xF3, 0xDD};  // "12345678" masked

// The lock of every case unless it says otherwise: room 1203 on floor 12 of building 1, at
// 2026-03-02 10:00, code 12345678.
LockSettings HotelLock() {
  LockSettings lock;
  lock.room = "1203";
  lock.building = '1';
  lock.floor = 12;
  lock.systemCode = kHotelCode;
  lock.time = {2026, 3, 2, 10, 0, 0};
  // A guest start before this cut-off gives -23 while the card is still valid.
  lock.cutOff = {2026, 3, 1, 12, 0, 0};
  return lock;
}

class Diagnose : public ReaderTest {
 protected:
  // Both buffers are filled with 0x7F first, so a test sees which bytes T5557_Diagnose writes or
  // clears. data_ takes the lock data card's record, and info_ takes the card's.
  int16_t Run() {
    data_.assign(T5557_DATA_RECORD_SIZE, 0x7F);
    info_.assign(T5557_INFO_SIZE, 0x7F);
    return T5557_Diagnose(data_.data(), info_.data());
  }

  std::vector<char> data_, info_;
};

using LockChange = std::function<void(LockSettings&)>;
using Make = std::function<int16_t(char*)>;

// Each Make writes a card with the library's builder, stores its card number in the given buffer
// and returns the builder's result.
Make Guest(const char* room, const char* start, const char* end) {
  return [=](char* out) { return T5557_MakeGuestCard(out, '1', 0, room, start, end, 0); };
}
Make GoodGuest() { return Guest("1203", "2026-03-01 14:00", "2026-03-03 12:00"); }
// Periods 08:30-18:00, 19:15-23:59 and 00:00-06:45. The end date counts only with staff expiry on.
Make Floor(int building, int first, int last, const char* end = "2026-12-31") {
  return [=](char* out) {
    return T5557_MakeFloorCard(out, building, first, last, "08:30", "18:00", "19:15", "23:59",
                               "00:00", "06:45", 0, end);
  };
}
// The two floors may come in either order. The all and whole arguments turn on the all-floors and
// whole-building flags.
Make Checkout(int building, int first, int last, int all, int whole, const char* end = "2026-12-31") {
  return [=](char* out) { return T5557_MakeCheckoutCard(out, building, first, last, all, whole, 0, end); };
}
// Only periods 08:00-09:00 and 09:30-12:00; the third period stays empty.
Make Office(const char* room, const char* start, const char* end) {
  return [=](char* out) {
    return T5557_MakeOfficeCard(out, 0, room, start, end, "08:00", "09:00", "09:30", "12:00",
                                nullptr, nullptr, 0);
  };
}
LockChange At(int hour, int minute) {
  return [=](LockSettings& l) { l.time.hour = hour, l.time.minute = minute; };
}
LockChange OnFloor(int floor) { return [=](LockSettings& l) { l.floor = static_cast<uint8_t>(floor); }; }
// Option 0x04 makes the lock check staff cards' end dates. Without it, expired building, chief and
// floor cards still open.
LockChange StaffExpiry() { return [](LockSettings& l) { l.options = 0x04; }; }

TEST_F(Diagnose, EveryResultInTheLocksOrder) {
  // The cases show the order of the lock's checks. A listed card beats a stopped lock, and a
  // stopped lock comes before the card's kind. Expiry comes before the cut-off, a guest's wrong
  // room before both a barred lock and expiry, and a barred lock before a floor card's wrong
  // building. Status bit 0 stops the lock only while the status byte is 0, and the last-card field
  // is not a listed card.
  struct Case {
    const char* what;
    // Changes to HotelLock for the case, or null. With the default match mask, a room suffix is
    // not compared; a full mask makes 1203A differ from 1203.
    LockChange lock;
    Make card;
    int expected;
  } cases[] = {
      {"guest accepted", nullptr, GoodGuest(), 1},
      {"guest expired", nullptr, Guest("1203", "2026-03-01 14:00", "2026-03-02 09:59"), -22},
      {"guest before the cut-off, still valid", nullptr, Guest("1203", "2026-03-01 11:59", "2026-03-03 12:00"), -23},
      {"guest expired and before the cut-off: expiry first", nullptr, Guest("1203", "2026-03-01 11:00", "2026-03-01 12:00"), -22},
      {"guest on a barred lock", [](LockSettings& l) { l.status = 0x02; }, GoodGuest(), -24},
      {"guest for another room", nullptr, Guest("1204", "2026-03-01 14:00", "2026-03-03 12:00"), -27},
      {"guest room suffix under the mask", nullptr, Guest("1203A", "2026-03-01 14:00", "2026-03-03 12:00"), 1},
      {"guest room suffix with a full mask", [](LockSettings& l) { l.matchMask.fill(0xFF); },
       Guest("1203A", "2026-03-01 14:00", "2026-03-03 12:00"), -27},
      {"room before validity", [](LockSettings& l) { l.status = 0x02; }, Guest("1204", "2026-03-01 14:00", "2026-03-01 15:00"), -27},
      {"stopped lock", [](LockSettings& l) { l.status = 0x01, l.statusByte = 0; }, GoodGuest(), -28},
      {"status bit 0 with a status byte", [](LockSettings& l) { l.status = 0x01, l.statusByte = 3; }, GoodGuest(), 1},
      {"stopped lock before the card's kind", [](LockSettings& l) { l.status = 0x01, l.statusByte = 0; },
       [](char* out) { return T5557_MakeInstallCard(out, '1', 12, "1203", 1, 0, 0); }, -28},
      {"listed card", [](LockSettings& l) { l.listedCards = {{0x01, 0, 0, 0}, {0x0A, 0x1B, 0x2C, 0x3D}}; }, GoodGuest(), -21},
      {"listed before stopped", [](LockSettings& l) { l.listedCards = {{0x0A, 0x1B, 0x2C, 0x3D}}, l.status = 1, l.statusByte = 0; },
       GoodGuest(), -21},
      {"last card at 0x40 is not a listed one", [](LockSettings& l) { l.lastCard = {0x0A, 0x1B, 0x2C, 0x3D}; }, GoodGuest(), 1},
      {"another lock system", [](LockSettings& l) { l.systemCode = {0xB7, 0x91, 0x00, 0x00}; }, GoodGuest(), -20},
      {"floor accepted", OnFloor(4), Floor('1', 3, 5), 1},
      {"floor above the card's floors", OnFloor(6), Floor('1', 3, 5), -26},
      {"floor below the card's floors", OnFloor(2), Floor('1', 3, 5), -26},
      {"floor card of another building", OnFloor(4), Floor('2', 3, 5), -25},
      {"floor card on a barred lock", [](LockSettings& l) { l.floor = 4, l.status = 2; }, Floor('2', 3, 5), -24},
      {"floor card between periods", [](LockSettings& l) { l.floor = 4, At(18, 30)(l); }, Floor('1', 3, 5), -22},
      {"floor card at a period's end", [](LockSettings& l) { l.floor = 4, At(18, 0)(l); }, Floor('1', 3, 5), 1},
      {"floor card in its third period", [](LockSettings& l) { l.floor = 4, At(6, 45)(l); }, Floor('1', 3, 5), 1},
      {"floor card expired, staff expiry on", [](LockSettings& l) { l.floor = 4, l.options = 4; }, Floor('1', 3, 5, "2026-03-01"), -22},
      {"floor card expired, staff expiry off", OnFloor(4), Floor('1', 3, 5, "2026-03-01"), 1},
      {"building card", nullptr, [](char* out) { return T5557_MakeBuildingCard(out, '1', 0, "2026-03-01"); }, 1},
      {"building card of another building", nullptr, [](char* out) { return T5557_MakeBuildingCard(out, '2', 0, "2026-12-31"); }, -25},
      {"building card expired", StaffExpiry(), [](char* out) { return T5557_MakeBuildingCard(out, '1', 0, "2026-03-01"); }, -22},
      {"emergency card expired", StaffExpiry(), [](char* out) { return T5557_MakeEmergentCard(out, 0, "2026-03-01"); }, -22},
      {"emergency card valid", StaffExpiry(), [](char* out) { return T5557_MakeEmergentCard(out, 0, "2026-03-03"); }, 1},
      {"chief card expired, no staff expiry", nullptr, [](char* out) { return T5557_MakeChiefCard(out, 0, "2020-01-01"); }, 1},
      {"chief card expired", StaffExpiry(), [](char* out) { return T5557_MakeChiefCard(out, 0, "2020-01-01"); }, -22},
      {"checkout floors 5 and 3 accept floor 4", OnFloor(4), Checkout('1', 5, 3, 0, 0), 1},
      {"checkout above", OnFloor(6), Checkout('1', 5, 3, 0, 0), -26},
      {"checkout below", OnFloor(2), Checkout('1', 5, 3, 0, 0), -26},
      {"checkout of another building", OnFloor(4), Checkout('2', 5, 3, 0, 0), -25},
      {"checkout for all floors, any building", OnFloor(9), Checkout('2', 5, 3, 1, 0), 1},
      {"checkout for the whole building", OnFloor(9), Checkout('1', 5, 3, 0, 1), 1},
      {"checkout for the whole of another building", OnFloor(9), Checkout('2', 5, 3, 0, 1), -25},
      {"checkout expired", StaffExpiry(), Checkout('1', 5, 3, 1, 0, "2026-03-01"), -22},
      {"office accepted", At(9, 30), Office("1203", "2026-03-01", "2026-03-03"), 1},
      {"office between its periods", At(9, 15), Office("1203", "2026-03-01", "2026-03-03"), -22},
      {"office at midnight: the empty third period never matches", At(0, 0), Office("1203", "2026-03-01", "2026-03-03"), -22},
      {"office not yet valid", At(9, 30), Office("1203", "2026-03-03", "2026-03-04"), -22},
      {"office expired", At(9, 30), Office("1203", "2026-02-01", "2026-03-01"), -22},
      {"office for another room", At(9, 30), Office("1301", "2026-03-01", "2026-03-03"), -27},
      {"office on a barred lock", [](LockSettings& l) { l.status = 2; }, Office("1203", "2026-03-01", "2026-03-03"), -24},
      {"install card", [](LockSettings& l) { l.status = 2; }, [](char* out) { return T5557_MakeInstallCard(out, '1', 12, "1203", 1, 0, 0); }, 1},
      {"time card", nullptr, [](char* out) { return T5557_MakeTimeCard(out, "2026-03-02 10:00"); }, 1},
  };
  // Each case starts from HotelLock, puts the lock's data card on the reader, and readies the card
  // under kIdentifier and code 12345678. It then writes the case's card and diagnoses it. A lock
  // code differing only in bytes 2 and 3 gives -20, because the card still decodes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LockSettings lock = HotelLock();
    if (c.lock) c.lock(lock);
    reader_.PlaceDataCard(LockDataCard(lock, {}));
    ReadyCard(kIdentifier, "12345678");
    ASSERT_EQ(c.card(cardNumber_), T5557_OK);
    EXPECT_EQ(Run(), c.expected);
  }
}

TEST_F(Diagnose, CardOfAnotherSystemIsAReadFailure) {
  reader_.PlaceDataCard(LockDataCard(HotelLock(), {}));
  // The card is written under code 22345678, then the library switches to 12345678, so the card no
  // longer decodes.
  ReadyCard(kIdentifier, "22345678");
  ASSERT_EQ(GoodGuest()(cardNumber_), T5557_OK);
  ASSERT_EQ(T5557_Initialization("12345678"), T5557_OK);
  EXPECT_EQ(Run(), T5557_ERR_CARD) << "not -20: the card does not decode";
  EXPECT_EQ(GetInt16(data_.data(), T5557_DATA_FLOOR), 12) << "the data card was read";
  EXPECT_EQ(info_, std::vector<char>(T5557_INFO_SIZE, 0)) << "the card's record left cleared";
}

TEST_F(Diagnose, RecordsAreFilledWithoutTheirCodes) {
  ReadyCard(kIdentifier, "12345678");
  ASSERT_EQ(GoodGuest()(cardNumber_), T5557_OK);
  // Without a data card, the result is T5557_ERR_CARD. The card's number still reaches info_,
  // while the data record is zeroed, and neither record shows a system code.
  EXPECT_EQ(Run(), T5557_ERR_CARD) << "no data card";
  EXPECT_STREQ(info_.data(), "0A1B2C3D00000000");
  EXPECT_STREQ(info_.data() + T5557_INFO_SYSTEM_CODE, "");
  EXPECT_EQ(data_, std::vector<char>(T5557_DATA_RECORD_SIZE, 0));

  reader_.PlaceDataCard(LockDataCard(HotelLock(), {}));
  EXPECT_EQ(Run(), 1);
  EXPECT_STREQ(data_.data() + T5557_DATA_SYSTEM_CODE, "");
  EXPECT_STREQ(info_.data() + T5557_INFO_SYSTEM_CODE, "");
  EXPECT_STREQ(data_.data() + T5557_DATA_LOCK_TIME, "2026-03-02 10:00:00");
  // A null data buffer is rejected.
  EXPECT_EQ(T5557_Diagnose(nullptr, info_.data()), T5557_ERR_ARGUMENT);
}

// Copy of the card data with one byte replaced.
CardData NotBcdAt(CardData data, size_t at, uint8_t value) {
  data[at] = value;
  return data;
}

// A date whose bytes are not BCD is no date: the card is outside its validity, never valid.
// Read as numbers such bytes made "2165-..." dates that no lock clock ever passed.
TEST_F(Diagnose, DatesThatAreNotBcdAreOutsideTheValidity) {
  CardData guest = *GuestCardData('1', "1203", "2026-03-01 14:00", "2026-03-03 12:00", 0);
  // Only the third period, 00:00-10:45, is set, and the lock clock at 10:00 falls inside it; D25
  // holds that period's end minute.
  CardData floor = *FloorCardData(kHotelCode, '1', 3, 5, {"", "", "", "", "00:00", "10:45"}, "2026-12-31");
  struct Case {
    const char* what;
    CardData card;
    LockChange lock;
    uint8_t clockYear;  // the lock clock's year byte
    int expected;
  } cases[] = {
      {"guest card as made", guest, nullptr, 0x26, 1},
      {"guest end year not BCD", NotBcdAt(guest, kGuestEnd, 0xFF), nullptr, 0x26, -22},
      {"guest start month not BCD", NotBcdAt(guest, kGuestStart + 1, 0xA0), nullptr, 0x26, -22},
      {"lock clock not BCD", guest, nullptr, 0x2A, -22},
      {"floor card as made", floor, OnFloor(4), 0x26, 1},
      {"floor period end not BCD", NotBcdAt(floor, 25, 0xF0), [](LockSettings& l) { l.floor = 4, l.time.hour = 9; }, 0x26, -22},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LockSettings lock = HotelLock();
    if (c.lock) c.lock(lock);
    auto image = LockDataCard(lock, {});
    // The byte at kLockClock is the clock's year; 0x2A is not BCD.
    image[kLockClock] = c.clockYear;
    reader_.PlaceDataCard(image);
    ReadyCard(kIdentifier, "12345678");
    CardImage decoded;
    ASSERT_EQ(CardRead(LibraryReader(), decoded, false), 1);
    // The card is read live, then CardWrite puts the changed data on it directly, bypassing the
    // builders.
    ASSERT_EQ(CardWrite(LibraryReader(), cardNumber_, c.card), 1);
    EXPECT_EQ(Run(), c.expected);
  }
}

}  // namespace
}  // namespace t5557
