// What the reading calls report of each card kind, and of cards they must not trust.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "t5557encoder/card_io.h"
#include "t5557encoder/constants.h"
#include "t5557encoder/record_fields.h"
#include "tests/t5557encoder/reader_fixture.h"

namespace t5557 {
namespace {

// The identifier placed on the reader in each test; the reported card number is its four bytes in
// hex followed by eight zeros.
constexpr Block kIdentifier = {0x0A, 0x1B, 0x2C, 0x3D};

// A field of the information record and what it must hold: a text, or a 16-bit value.
struct Field {
  // Only one of text and value is checked, as isValue chooses; Text, Value and Byte build each
  // form.
  size_t offset;
  std::string text;
  int value = 0;
  bool isValue = false;
};
Field Text(size_t offset, std::string text) { return {offset, std::move(text)}; }
Field Value(size_t offset, int value) { return {offset, "", value, true}; }
Field Byte(size_t offset, char c) { return Text(offset, std::string(1, c)); }

class CardInformation : public ReaderTest {
 protected:
  // The buffer is one byte longer than the record and filled with 0x7F, so any write past
  // T5557_INFO_SIZE shows in that guard byte, which is still on the returned vector.
  std::vector<char> Information(int16_t expected = T5557_OK, int32_t stored = 0,
                                uint32_t key = kServiceKey) {
    std::vector<char> record(T5557_INFO_SIZE + 1, 0x7F);
    EXPECT_EQ(T5557_GetCardInformation(record.data(), stored, key, nullptr), expected);
    EXPECT_EQ(record[T5557_INFO_SIZE], 0x7F) << "writes only its record";
    return record;
  }
};

// Each case makes one kind of card on a freshly readied card, reads it back and checks its kind
// number and the fields that kind carries. Given times gain seconds ("08:30" as "08:30:00"), bare
// dates gain " 00:00:00", room "1203B" comes back as "01203B", and a listed card keeps only its
// first eight hex digits, "A1B2C3D4E5F60718" as "A1B2C3D400000000". Time fields lie 9 apart: eight
// characters and a terminator.
TEST_F(CardInformation, EveryKindReportsItsFields) {
  char* out = cardNumber_;
  const char* d = "2026-12-31";
  struct Case {
    const char* kind;
    std::function<int16_t()> make;
    std::vector<Field> fields;
  } cases[] = {
      {"guest", [&] { return T5557_MakeGuestCard(out, 'A', 0, "1203B", "2026-03-01 14:05", "2026-03-03 12:00", 0xC0); },
       {Value(T5557_INFO_KIND, 1), Byte(T5557_INFO_BUILDING, 'A'), Text(T5557_INFO_ROOM_CODE, "01203B"),
        Text(T5557_INFO_START, "2026-03-01 14:05:00"), Text(T5557_INFO_END, "2026-03-03 12:00:00"),
        Value(T5557_INFO_GUEST_FLAG7, 1), Value(T5557_INFO_GUEST_FLAG6, 1)}},
      {"floor", [&] { return T5557_MakeFloorCard(out, '3', 3, 5, "08:30", "18:00", "19:15", "23:59", "00:00", "06:45", 0, d); },
       {Value(T5557_INFO_KIND, 2), Byte(T5557_INFO_BUILDING, '3'), Value(T5557_INFO_FIRST_FLOOR, 3),
        Value(T5557_INFO_SECOND_FLOOR, 5), Text(T5557_INFO_START, "2000-00-00 00:00:00"),
        Text(T5557_INFO_END, "2026-12-31 00:00:00"), Text(T5557_INFO_TIME1, "08:30:00"),
        Text(T5557_INFO_TIME1 + 9, "18:00:00"), Text(T5557_INFO_TIME1 + 18, "19:15:00"),
        Text(T5557_INFO_TIME1 + 27, "23:59:00"), Text(T5557_INFO_TIME1 + 36, "00:00:00"),
        Text(T5557_INFO_TIME1 + 45, "06:45:00")}},
      {"building", [&] { return T5557_MakeBuildingCard(out, '2', 0, d); },
       {Value(T5557_INFO_KIND, 3), Byte(T5557_INFO_BUILDING, '2'), Text(T5557_INFO_END, "2026-12-31 00:00:00")}},
      {"emergency", [&] { return T5557_MakeEmergentCard(out, 0, d); },
       {Value(T5557_INFO_KIND, 4), Text(T5557_INFO_END, "2026-12-31 00:00:00")}},
      {"chief", [&] { return T5557_MakeChiefCard(out, 0, d); },
       {Value(T5557_INFO_KIND, 5), Text(T5557_INFO_END, "2026-12-31 00:00:00")}},
      {"install", [&] { return T5557_MakeInstallCard(out, '2', 7, "0712", 4, 5, 0); },
       {Value(T5557_INFO_KIND, 6), Byte(T5557_INFO_BUILDING, '2'), Value(T5557_INFO_FIRST_FLOOR, 7),
        Value(T5557_INFO_SECOND_FLOOR, 7), Text(T5557_INFO_ROOM_CODE, "20700"),
        Text(T5557_INFO_MASK, "FFFFFF000000"), Value(T5557_INFO_LEVEL, 0x0E)}},
      {"lost", [&] { return T5557_MakeLostCard(out, "A1B2C3D4E5F60718"); },
       {Value(T5557_INFO_KIND, 7), Text(T5557_INFO_LISTED_CARD, "A1B2C3D400000000")}},
      {"un-lost", [&] { return T5557_MakeUnLostCard(out, "A1B2C3D400000000"); },
       {Value(T5557_INFO_KIND, 8), Text(T5557_INFO_LISTED_CARD, "A1B2C3D400000000")}},
      {"time", [&] { return T5557_MakeTimeCard(out, "2026-03-02 10:30:15"); },
       {Value(T5557_INFO_KIND, 9), Text(T5557_INFO_START, "2026-03-02 10:30:15"), Text(T5557_INFO_END, "")}},
      {"data", [&] { return T5557_MakeDataCard(out); }, {Value(T5557_INFO_KIND, 10)}},
      {"stop", [&] { return T5557_MakeStopCard(out); }, {Value(T5557_INFO_KIND, 12)}},
      {"checkout", [&] { return T5557_MakeCheckoutCard(out, '4', 5, 3, 1, 0, 0, d); },
       {Value(T5557_INFO_KIND, 14), Byte(T5557_INFO_BUILDING, '4'), Value(T5557_INFO_FIRST_FLOOR, 5),
        Value(T5557_INFO_SECOND_FLOOR, 3), Text(T5557_INFO_END, "2026-12-31 00:00:00"),
        Value(T5557_INFO_ALL_FLOORS, 1), Value(T5557_INFO_WHOLE_BUILDING, 0)}},
      {"office", [&] { return T5557_MakeOfficeCard(out, 0, "1203", "2026-03-01", d, "08:00", "12:00", "13:30", "18:00", nullptr, nullptr, 9); },
       {Value(T5557_INFO_KIND, 15), Text(T5557_INFO_ROOM_CODE, "01203"), Text(T5557_INFO_START, "2026-03-01 00:00:00"),
        Text(T5557_INFO_END, "2026-12-31 00:00:00"), Text(T5557_INFO_TIME1, "08:00:00"),
        Text(T5557_INFO_TIME1 + 9, "12:00:00"), Text(T5557_INFO_TIME1 + 18, "13:30:00"),
        Text(T5557_INFO_TIME1 + 27, "18:00:00"), Text(T5557_INFO_TIME1 + 36, ""),
        Value(T5557_INFO_OFFICE_BYTE, 9)}},
      {"manage", [&] { return T5557_MakeManageCard(out, 0, 0, 0, 0, 0); }, {Value(T5557_INFO_KIND, 16)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ReadyCard(kIdentifier);
    ASSERT_EQ(c.make(), T5557_OK);
    auto record = Information();
    EXPECT_STREQ(record.data(), "0A1B2C3D00000000");
    for (const Field& f : c.fields) {
      SCOPED_TRACE("offset " + std::to_string(f.offset));
      if (f.isValue)
        EXPECT_EQ(GetInt16(record.data(), f.offset), f.value);
      else
        EXPECT_EQ(GetText(record.data(), f.offset, T5557_INFO_SIZE - f.offset), f.text);
    }
    // Information passes kServiceKey by default, which is what fills the system code field.
    EXPECT_STREQ(record.data() + T5557_INFO_SYSTEM_CODE, "B791F3DD") << "with the service key";
  }
}

TEST_F(CardInformation, DataStopAndManageCardsGiveNumberAndKindOnly) {
  // The unary plus turns each captureless lambda into a function pointer, so both share one type
  // in the initializer list.
  for (auto make : {+[](char* o) { return T5557_MakeDataCard(o); },
                    +[](char* o) { return T5557_MakeStopCard(o); }}) {
    ReadyCard(kIdentifier);
    ASSERT_EQ(make(cardNumber_), T5557_OK);
    // Key 0: only the number and the kind may be filled. The expected record takes the kind from
    // the record itself, so every other byte is checked to be zero.
    auto record = Information(T5557_OK, 0, 0);
    std::vector<char> expected(T5557_INFO_SIZE, 0);
    std::memcpy(expected.data(), "0A1B2C3D00000000", 16);
    std::memcpy(expected.data() + T5557_INFO_KIND, record.data() + T5557_INFO_KIND, 2);
    // Dropping the guard byte makes the sizes match.
    record.pop_back();
    EXPECT_EQ(record, expected);
  }
}

TEST_F(CardInformation, ServiceKeyUnlocksCodesAndImage) {
  ReadyCard(kIdentifier, "12345678");
  ASSERT_EQ(T5557_MakeClientCard("5830172946150387", "87654321"), T5557_OK);
  std::vector<char> record(T5557_INFO_SIZE);
  std::vector<char> image(T5557_IMAGE_TEXT_SIZE + 1, 0x7F);
  // Any key other than kServiceKey leaves the image untouched and the code fields empty.
  ASSERT_EQ(T5557_GetCardInformation(record.data(), 0, kServiceKey + 1, image.data()), T5557_OK);
  EXPECT_EQ(image[0], 0x7F) << "not touched without the key";
  EXPECT_STREQ(record.data() + T5557_INFO_SYSTEM_CODE, "");
  EXPECT_STREQ(record.data() + T5557_INFO_CLIENT_CODE, "");

  ASSERT_EQ(T5557_GetCardInformation(record.data(), 0, kServiceKey, image.data()), T5557_OK);
  EXPECT_EQ(GetInt16(record.data(), T5557_INFO_KIND), 0);
  EXPECT_STREQ(record.data() + T5557_INFO_SYSTEM_CODE, "B7914E56") << "the factory pair";
  EXPECT_STREQ(record.data() + T5557_INFO_CLIENT_CODE, "87654321");
  // With the key, the image is 64 characters, starts with the identifier in hex and stops before
  // its guard byte.
  EXPECT_EQ(std::strlen(image.data()), 64u);
  EXPECT_EQ(std::string(image.data(), 8), "0A1B2C3D");
  EXPECT_EQ(std::string(image.data() + 12, 2), "00") << "D2: client kind";
  EXPECT_EQ(image[T5557_IMAGE_TEXT_SIZE], 0x7F);
}

// Date and time bytes that are not BCD (a damaged or crafted card) gave texts such as
// "2165-165-165 165:165:00" that lost their terminator and ran into the next field.
TEST_F(CardInformation, BytesThatAreNotBcdStayInsideTheirFields) {
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, uint8_t>> bytes;  // data byte, value
    std::vector<Field> fields;
  } cases[] = {
      {"guest card",
       {{kKindData, 1}, {kGuestStart, 0xA5}, {kGuestStart + 1, 0xFF}, {kGuestStart + 2, 0x3C},
        {kGuestStart + 3, 0x1F}, {kGuestStart + 4, 0xF0}, {kGuestEnd, 0x26}, {kGuestEnd + 1, 0x1A},
        {kGuestEnd + 2, 0x03}, {kGuestEnd + 3, 0xEE}, {kGuestEnd + 4, 0x00}, {kGuestFlags, 0x80}},
       {Text(T5557_INFO_START, NotBcd("20xx-xx-xx xx:xx:00")), Text(T5557_INFO_END, NotBcd("2026-xx-03 xx:00:00")),
        Text(T5557_INFO_TIME1, ""), Value(T5557_INFO_GUEST_FLAG7, 1)}},
      {"time card",
       {{kKindData, 9}, {3, 0xFF}, {4, 0xFF}, {5, 0xFF}, {6, 0xFF}, {7, 0xFF}, {8, 0xFF}},
       {Text(T5557_INFO_START, NotBcd("20xx-xx-xx xx:xx:xx")), Text(T5557_INFO_END, "")}},
      {"floor card, third period",
       {{kKindData, 2}, {22, 0x0A}, {23, 0x00}, {24, 0xBB}, {25, 0x59}},
       {Text(T5557_INFO_TIME1 + 4 * T5557_INFO_TIME_STEP, NotBcd("xx:00:00")),
        Text(T5557_INFO_TIME1 + 5 * T5557_INFO_TIME_STEP, NotBcd("xx:59:00")), Value(T5557_INFO_GUEST_FLAG7, 0)}},
      {"office card",
       {{kKindData, 15}, {12, 0x99}, {13, 0xC1}, {14, 0x31}, {0, 0xFA}, {1, 0xAF}},
       {Text(T5557_INFO_END, NotBcd("2099-xx-31 00:00:00")), Text(T5557_INFO_TIME1 + 3 * T5557_INFO_TIME_STEP, NotBcd("xx:xx:00")),
        Text(T5557_INFO_TIME1 + 4 * T5557_INFO_TIME_STEP, "")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReadyCard(kIdentifier);
    // The data block starts zeroed and only the listed bytes are set; the card is read once, then
    // overwritten with this data through the same reader, skipping the Make calls and their
    // checks.
    CardData data{};
    for (auto [at, value] : c.bytes) data[at] = value;
    CardImage decoded;
    ASSERT_EQ(CardRead(LibraryReader(), decoded, false), 1);
    ASSERT_EQ(CardWrite(LibraryReader(), nullptr, data), 1);
    auto record = Information();
    for (const Field& f : c.fields) {
      if (f.isValue)
        EXPECT_EQ(GetInt16(record.data(), f.offset), f.value) << f.offset;
      else
        EXPECT_EQ(GetText(record.data(), f.offset, 20), f.text) << f.offset;
    }
  }
}

TEST_F(CardInformation, CardOfAnotherSystemGivesNotValidAndAClearedRecord) {
  ReadyCard(kIdentifier, "12345678");
  // The card is made under system code 12345678; the library is then switched to another code
  // before the read.
  ASSERT_EQ(T5557_MakeGuestCard(cardNumber_, 'A', 0, "1203", "2026-03-01", "2026-03-03", 0), 1);
  ASSERT_EQ(T5557_Initialization("22345678"), 1);
  auto record = Information(T5557_ERR_NOT_VALID);
  record.pop_back();
  // Without its guard byte the record is all zeros: nothing of the foreign card is reported.
  EXPECT_EQ(record, std::vector<char>(T5557_INFO_SIZE, 0));
}

TEST_F(CardInformation, StoredCopyAndReadFailures) {
  ReadyCard(kIdentifier);
  ASSERT_EQ(T5557_MakeChiefCard(cardNumber_, 0, "2027-01-01"), 1);
  // This live read succeeds, and the copy that stored = 1 reads below comes from it.
  Information();  // a live read keeps the copy
  reader_.RemoveCard();
  // With the card gone a live read fails with T5557_ERR_CARD, yet the stored copy still gives the
  // chief card, kind 5, and its end date.
  Information(T5557_ERR_CARD);
  auto stored = Information(T5557_OK, 1);
  EXPECT_EQ(GetInt16(stored.data(), T5557_INFO_KIND), 5);
  EXPECT_STREQ(stored.data() + T5557_INFO_END, "2027-01-01 00:00:00");
  EXPECT_EQ(T5557_GetCardInformation(nullptr, 0, 0, nullptr), T5557_ERR_ARGUMENT);
}

TEST_F(CardInformation, ReadSystemPasTakesTheCodeOfAClientCard) {
  ReadyCard(kIdentifier, "12345678");
  ASSERT_EQ(T5557_MakeGuestCard(cardNumber_, 'A', 0, "1203", "2026-03-01", "2026-03-03", 0), 1);
  char code[9];
  std::memset(code, 0x7F, sizeof code);
  Code before = State().systemCode;
  // Only a client card carries a code: a guest card gives T5557_ERR_KIND and leaves the buffer and
  // the library's code untouched.
  EXPECT_EQ(T5557_ReadSystemPas(code), T5557_ERR_KIND);
  EXPECT_EQ(code[0], 0x7F);
  EXPECT_EQ(State().systemCode, before) << "a guest card changes nothing";

  ASSERT_EQ(T5557_MakeClientCard("5830172946150387", "87654321"), T5557_OK);
  // The code set here does not matter: reading the client card sets the library's code to 87 65 43
  // 21 from the card itself.
  ASSERT_EQ(T5557_Initialization("00000000"), 1) << "any code: the card carries its own key";
  ASSERT_EQ(T5557_ReadSystemPas(code), T5557_OK);
  Code carried = State().systemCode;
  EXPECT_EQ(carried, (Code{0x87, 0x65, 0x43, 0x21}));
  // The text ReadSystemPas wrote is accepted by Initialization and gives back the same four bytes.
  ASSERT_EQ(T5557_Initialization(code), 1);
  EXPECT_EQ(State().systemCode, carried) << "the text given back restores the same code";

  reader_.RemoveCard();
  EXPECT_EQ(T5557_ReadSystemPas(code), T5557_ERR_CARD);
  ReadyCard(kIdentifier, "12345678");
  ASSERT_EQ(T5557_MakeClientCard("5830172946150387", "87654321"), T5557_OK);
  auto card = *reader_.Card();
  // One bit of a check byte flipped: the card is refused as not valid and the library keeps the
  // code it had before the read.
  card.blocks[7][2] ^= 0x01;  // check byte 1
  reader_.PlaceCard(card);
  EXPECT_EQ(T5557_ReadSystemPas(code), T5557_ERR_NOT_VALID);
  EXPECT_EQ(State().systemCode, (Code{0xB7, 0x91, 0x4E, 0x56})) << "unchanged";
}

}  // namespace
}  // namespace t5557
