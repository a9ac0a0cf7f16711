/*
 * Checks the bytes each card builder puts into CardData. D2 holds the kind, room codes are six
 * bytes, and dates and times are BCD. Floor cards also carry code bits in the top two bits of
 * their period bytes. The helpers turn byte ranges into std::string, so comparisons keep zero
 * bytes and failures print both sides.
 */
#include "t5557encoder/card_kinds.h"

#include <gtest/gtest.h>

#include <string>

namespace t5557 {
namespace {

// Built from a byte list so zero bytes stay in the string, where a string literal would end.
std::string Bytes(std::initializer_list<uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }
std::string Room(const RoomCodeBytes& code) { return std::string(code.begin(), code.end()); }
template <size_t N>
std::string Slice(const CardData& data, size_t from) {
  return std::string(data.begin() + from, data.begin() + from + N);
}

TEST(RoomCode, FromRoomTexts) {
  struct Case {
    const char* room;
    std::string code;
  } cases[] = {
      {"1203", Bytes({'0', '1', '2', '0', '3', 0})},
      {"1203A", "01203A"},
      {"8", Bytes({'0', '0', '0', '0', '8', 0})},
      {"123456", "123456"},
      {"0012", Bytes({'0', '0', '0', '1', '2', 0})},
      {"B1203", Bytes({'B', '1', '2', '0', '3', 0})},
      {"AB", Bytes({'A', 'B', 0, 0, 0, 'B'})},  // the suffix scan also runs on letter rooms
      {"12-3", Bytes({'0', '0', '0', '1', '2', '-'})},
      {"", Bytes({0, 0, 0, 0, 0, 0})},
      {"7", Bytes({'0', '0', '0', '0', '7', 0})},
  };
  // Digits are right-aligned in five characters with leading zeros, and a trailing letter moves to
  // the sixth byte. So 1203A gives 01203A, and 8 gives 00008 followed by a zero byte. Six
  // characters are kept as they are, a leading letter stays in front, and an empty room gives six
  // zero bytes.
  for (const auto& c : cases) EXPECT_EQ(Room(RoomCode(c.room)), c.code) << c.room;
}

TEST(GuestCard, BuildingCharacterAndYears) {
  struct Case {
    uint8_t building;
    const char* room;
    const char* start;
    const char* end;
    uint8_t d9;
    std::string dates;  // D10 to D19
  } cases[] = {
      {0, "1203", "2026-03-01 14:00", "2026-03-03 12:00", '1', Bytes({0x26, 3, 1, 0x14, 0, 0x26, 3, 3, 0x12, 0})},
      {0, "B1203", "26-03-01 14:00", "26-03-03 12:00", 'B', Bytes({0x26, 3, 1, 0x14, 0, 0x26, 3, 3, 0x12, 0})},
      {'0', "1203", "2000-01-01 00:00", "2000-12-31 23:59", '1', Bytes({0, 1, 1, 0, 0, 0, 0x12, 0x31, 0x23, 0x59})},
      {'A', "2203", "2026-03-01 14:00:59", "2027-01-01", 'A', Bytes({0x26, 3, 1, 0x14, 0, 0x27, 1, 1, 0, 0})},
  };
  // Building 0 or '0' takes D9 from the room's first character, 1 from 1203 and B from B1203; any
  // other building byte goes to D9 as given. D10-D14 hold the start year, month, day, hour and
  // minute in BCD, and D15-D19 hold the end. The year 2026 is stored as 0x26 and 2000 as 0.
  // Seconds are dropped, and a date alone gives hour and minute 0.
  for (const auto& c : cases) {
    auto data = GuestCardData(c.building, c.room, c.start, c.end, 0xC0);
    ASSERT_TRUE(data.has_value()) << c.room;
    // D0 takes the last argument as given; D2 holds the guest kind 1.
    EXPECT_EQ((*data)[0], 0xC0);
    EXPECT_EQ((*data)[2], 1);
    EXPECT_EQ(Slice<6>(*data, 3), Room(RoomCode(c.room)));
    EXPECT_EQ((*data)[9], c.d9) << c.room;
    EXPECT_EQ(Slice<10>(*data, 10), c.dates) << c.start;
  }
}

TEST(GuestCard, TextsThatDoNotParseGiveNothing) {
  EXPECT_FALSE(GuestCardData('A', "1203", "2026-02-30x", "2026-03-03", 0));
  EXPECT_FALSE(GuestCardData('A', "1203", "2026-03-01", "tomorrow", 0));
  auto empty = GuestCardData('A', "1203", "", "", 0);
  ASSERT_TRUE(empty.has_value());
  // Empty texts are accepted and leave all ten date bytes zero, unlike texts that fail to parse.
  EXPECT_EQ(Slice<10>(*empty, 10), std::string(10, '\0'));
}

TEST(InstallCard, Types) {
  struct Case {
    int16_t type;
    int16_t buildingSwitch;
    const char* room;
    std::string code;
    uint8_t floor;
    std::string mask;
    uint8_t level;
  } cases[] = {
      {1, 0, "1203A", "01203A", 7, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}), 0x0F},
      {2, 0, "1203A", "01203A", 7, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 0x0F},
      {4, 0, "1203A", "00700A", 7, Bytes({0xFF, 0xFF, 0xFF, 0, 0, 0}), 0x0E},
      {4, 5, "1203", Bytes({'2', '0', '7', '0', '0', 0}), 7, Bytes({0xFF, 0xFF, 0xFF, 0, 0, 0}), 0x0E},
      {8, 0, "1203", Bytes({'0', '0', '0', '0', '0', 0}), 0, Bytes({0xFF, 0, 0, 0, 0, 0}), 0x0E},
      {8, 5, "1203B", "20000B", 0, Bytes({0xFF, 0, 0, 0, 0, 0}), 0x0E},
      {1, 5, "1203", Bytes({'0', '1', '2', '0', '3', 0}), 7, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}), 0x0F},
  };
  // Types 1 and 2 keep the room code and differ only in the last mask byte. Type 4 replaces the
  // room digits with the floor: floor 7 gives 00700, the suffix is kept, and a nonzero building
  // switch puts building '2' in front. Type 8 gives 00000, floor byte 0 and one FF in the mask.
  // D21 holds the complement of the level byte D20.
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " switch " + std::to_string(c.buildingSwitch));
    auto data = InstallCardData('2', 7, c.room, c.type, c.buildingSwitch);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(Slice<6>(*data, 3), c.code);
    EXPECT_EQ((*data)[9], '2');
    EXPECT_EQ((*data)[10], c.floor);
    EXPECT_EQ(Slice<6>(*data, 12), c.mask);
    EXPECT_EQ((*data)[20], c.level);
    EXPECT_EQ((*data)[21], static_cast<uint8_t>(~c.level));
  }
  // Types outside 1, 2, 4 and 8, including 0 and a negative one, give no data.
  for (int16_t type : {0, 3, 5, 6, 7, 9, 16, -1})
    EXPECT_FALSE(InstallCardData('2', 7, "1203", type, 0).has_value()) << type;
}

TEST(CheckoutCard, Flags) {
  struct Case {
    bool allFloors, wholeBuilding;
    uint8_t d21;
  } cases[] = {{false, false, 0x00}, {false, true, 0x40}, {true, false, 0x80}, {true, true, 0xC0}};
  // Bit 7 of D21 marks all floors and bit 6 the whole building. D2-D7 hold kind 14, the building,
  // the first and last floor as given, then two zero bytes. D11-D13 hold the end date in BCD.
  for (const auto& c : cases) {
    auto data = CheckoutCardData('1', 5, 3, c.allFloors, c.wholeBuilding, "2026-12-31");
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ((*data)[21], c.d21);
    EXPECT_EQ(Slice<6>(*data, 2), Bytes({14, '1', 5, 3, 0, 0}));
    EXPECT_EQ(Slice<3>(*data, 11), Bytes({0x26, 0x12, 0x31}));
  }
}

TEST(FloorCard, TimesCarryCodeBitsOnTop) {
  Code code = {0b10'11'01'00, 0b00'01'10'11, 0xAB, 0xCD};
  auto data = FloorCardData(code, '1', 3, 5, {"08:30", "18:00", "12:15", "13:45", "22:00", "06:30"},
                            "2026-12-31");
  ASSERT_TRUE(data.has_value());
  // D0 and D1 take code bytes 2 and 3. D2 holds the floor kind 2, followed by the building and the
  // first and last floor.
  EXPECT_EQ(Slice<6>(*data, 0), Bytes({0xAB, 0xCD, 2, '1', 3, 5}));
  EXPECT_EQ(Slice<3>(*data, 11), Bytes({0x26, 0x12, 0x31}));
  EXPECT_EQ(Slice<4>(*data, 14), Bytes({8 | 0x80, 30 | 0xC0, 18 | 0x40, 0}));
  EXPECT_EQ(Slice<4>(*data, 18), Bytes({12, 15 | 0x40, 13 | 0x80, 45 | 0xC0}));
  // The top two bits of D14-D21 carry code[0] and then code[1], two bits per byte starting from
  // the high pair. So 10 11 01 00 of code[0] go to D14-D17, and 00 01 10 11 of code[1] go to
  // D18-D21. The low six bits hold the hour or minute as a plain number, not BCD.
  for (int i = 14; i < 22; ++i) EXPECT_EQ((*data)[i] & 0x3F, Bytes({8, 30, 18, 0, 12, 15, 13, 45})[i - 14]);
  EXPECT_EQ(Slice<4>(*data, 22), Bytes({0x22, 0x00, 0x06, 0x30}));  // third period in BCD
  // An hour of 25 in any period makes the whole card fail.
  EXPECT_FALSE(FloorCardData(code, '1', 3, 5, {"08:30", "25:00", "", "", "", ""}, "2026-12-31"));
}

TEST(OfficeCard, Layout) {
  auto data = OfficeCardData("1203", "2026-03-01", "2026-12-31", {"08:00", "12:00", "13:30", "18:45"}, 7);
  ASSERT_TRUE(data.has_value());
  // The fourth time, the last period's end, goes to D0-D1 in BCD. D15-D20 hold the first three
  // times, and D21 holds the last argument.
  EXPECT_EQ(Slice<2>(*data, 0), Bytes({0x18, 0x45}));
  EXPECT_EQ((*data)[2], 15);
  EXPECT_EQ(Slice<6>(*data, 3), Room(RoomCode("1203")));
  EXPECT_EQ(Slice<6>(*data, 9), Bytes({0x26, 3, 1, 0x26, 0x12, 0x31}));
  EXPECT_EQ(Slice<6>(*data, 15), Bytes({8, 0, 0x12, 0, 0x13, 0x30}));
  EXPECT_EQ((*data)[21], 7);
}

TEST(SmallKinds, Layout) {
  // Lost and un-lost cards take the first eight hex digits of the card number into D3-D6, ignoring
  // the rest and accepting lowercase. A client card puts its number there with kind 0.
  EXPECT_EQ(Slice<7>(LostCardData("A1B2C3D4FFFFFFFF"), 0), Bytes({0, 0, 7, 0xA1, 0xB2, 0xC3, 0xD4}));
  EXPECT_EQ(Slice<7>(UnLostCardData("a1b2c3d4"), 0), Bytes({0, 0, 8, 0xA1, 0xB2, 0xC3, 0xD4}));
  EXPECT_EQ(Slice<7>(ClientCardData("87654321"), 0), Bytes({0, 0, 0, 0x87, 0x65, 0x43, 0x21}));
  // The time card keeps the seconds, unlike the guest dates.
  EXPECT_EQ(Slice<9>(*TimeCardData("2026-03-01 14:05:09"), 0),
            Bytes({0, 0, 9, 0x26, 3, 1, 0x14, 5, 9}));
  EXPECT_EQ(Slice<4>(DataCardData(), 0), Bytes({0, 0, 10, 'N'}));
  EXPECT_EQ(Slice<4>(StopCardData(), 0), Bytes({0, 0, 12, 'L'}));
  EXPECT_EQ(UpdateCardData()[2], 13);
  EXPECT_EQ(ManageCardData()[2], 16);
  EXPECT_EQ(Slice<6>(*BuildingCardData('2', "2026-12-31"), 2), Bytes({3, 'L', '2', 1, 0, 0}));
  EXPECT_EQ(Slice<2>(*EmergencyCardData("2026-12-31"), 2), Bytes({4, 'M'}));
  EXPECT_EQ(Slice<2>(*ChiefCardData("2026-12-31"), 2), Bytes({5, 'L'}));
  // Staff dates: a two-digit year is the year within the century, not 2000 less.
  EXPECT_EQ(Slice<3>(*ChiefCardData("26-12-31"), 11), Bytes({0x26, 0x12, 0x31}));
}

}  // namespace
}  // namespace t5557
