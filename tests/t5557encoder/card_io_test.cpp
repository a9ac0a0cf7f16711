/*
 * Writes a card of each kind through the simulated reader, reads it back and checks the decoded
 * image with CheckSystemCode against a system code. The fixture puts a blank card with kIdentifier
 * on the reader and sets the library state's system code, which CardWrite stores on the card. Each
 * test does a live CardRead before its first CardWrite, then reads again to get the written image.
 * CardRead returns 1 on success, -5 when the reader fails or holds no card, and -3 for identifier
 * zero. Its last argument true decodes the image kept from the last live read instead of the card.
 */
#include "t5557encoder/card_io.h"

#include <gtest/gtest.h>

#include "t5557encoder/card_kinds.h"
#include "tests/t5557encoder/reader_fixture.h"

namespace t5557 {
namespace {

// Card identifier; CardWrite reports it as its eight hex digits followed by eight zeros,
// 0A1B2C3D00000000.
constexpr Block kIdentifier = {0x0A, 0x1B, 0x2C, 0x3D};

struct KindCase {
  const char* name;
  CardData data;
};

// One card of every kind, as the builders make them.
std::vector<KindCase> EveryKind(const Code& code) {
  // Builders that parse texts return optionals and are dereferenced here, since each text given
  // parses. The floor builder takes the code because it mixes code bits into the data.
  return {
      {"guest", *GuestCardData('A', "1203A", "2026-03-01 14:00", "2026-03-03 12:00", 0xC0)},
      {"floor", *FloorCardData(code, '1', 3, 5, {"08:30", "18:00", "19:15", "23:59", "00:00", "06:45"},
                               "2026-12-31")},
      {"building", *BuildingCardData('2', "2026-12-31")},
      {"emergency", *EmergencyCardData("2027-01-15")},
      {"chief", *ChiefCardData("2027-01-15")},
      {"install", *InstallCardData('2', 7, "1203", 4, 5)},
      {"lost", LostCardData("A1B2C3D400000000")},
      {"un-lost", UnLostCardData("A1B2C3D400000000")},
      {"time", *TimeCardData("2026-03-01 14:05:09")},
      {"data", DataCardData()},
      {"stop", StopCardData()},
      {"update", UpdateCardData()},
      {"checkout", *CheckoutCardData('1', 5, 3, true, true, "2026-12-31")},
      {"office", *OfficeCardData("1203", "2026-03-01", "2026-12-31", {"08:00", "12:00", "13:30", "18:00"}, 7)},
      {"manage", ManageCardData()},
      {"client", ClientCardData("87654321")},
  };
}

// The data bytes as the card holds them: the write puts the code in D22-D25, or in D0 and D1
// of a floor card.
CardData AsWritten(CardData data, const Code& code) {
  // D2 holds the kind byte. A floor card keeps only code bytes 2 and 3; every other kind keeps all
  // four.
  if (data[2] == static_cast<uint8_t>(CardKind::kFloor)) {
    data[0] = code[2];
    data[1] = code[3];
  } else {
    std::copy(code.begin(), code.end(), data.begin() + 22);
  }
  return data;
}

class CardIo : public ReaderTest {
 protected:
  void SetUp() override {
    reader_.PlaceBlankCard(kIdentifier, true, {0x01, 0x02, 0x03, 0x04});
    // The code CardWrite puts on the card; the tests pass it to CheckSystemCode.
    State().systemCode = {0xB7, 0x91, 0xF3, 0xDD};
  }
};

TEST_F(CardIo, EveryKindReadsBackThroughTheCheck) {
  const Code code = State().systemCode;
  for (const auto& kind : EveryKind(code)) {
    SCOPED_TRACE(kind.name);
    CardImage decoded;
    // Each write here follows a live read of the same card.
    ASSERT_EQ(CardRead(LibraryReader(), decoded, false), 1);
    ASSERT_EQ(CardWrite(LibraryReader(), cardNumber_, kind.data), 1);
    EXPECT_STREQ(cardNumber_, "0A1B2C3D00000000");

    ASSERT_EQ(CardRead(LibraryReader(), decoded, false), 1);
    // The result carries the card's code and its data, with the code bytes in the places AsWritten
    // shows.
    auto checked = CheckSystemCode(decoded, code);
    ASSERT_TRUE(checked.has_value());
    EXPECT_EQ(checked->systemCode, code);
    EXPECT_EQ(checked->data, AsWritten(kind.data, code));
  }
}

TEST_F(CardIo, OnlyCodeBytesZeroAndOneMustMatch) {
  const Code written = State().systemCode;
  CardImage decoded;
  ASSERT_EQ(CardRead(LibraryReader(), decoded, false), 1);
  auto guest = *GuestCardData('A', "1203", "2026-03-01 14:00", "2026-03-03 12:00", 0);
  auto floor = *FloorCardData(written, '1', 3, 5, {"", "", "", "", "", ""}, "2026-12-31");
  struct Case {
    Code readerCode;
    bool decodes;
  } cases[] = {
      {written, true},
      {{written[0], written[1], 0x00, 0x00}, true},
      {{written[0], written[1], 0x4E, 0x56}, true},
      {{static_cast<uint8_t>(written[0] ^ 1), written[1], written[2], written[3]}, false},
      {{written[0], static_cast<uint8_t>(written[1] ^ 0x80), written[2], written[3]}, false},
  };
  for (const CardData& data : {guest, floor}) {
    // A floor card has no code field, only the check sum; some other codes pass it, so only
    // the matching codes are checked there.
    bool is_floor = data[2] == static_cast<uint8_t>(CardKind::kFloor);
    ASSERT_EQ(CardRead(LibraryReader(), decoded, false), 1);
    ASSERT_EQ(CardWrite(LibraryReader(), nullptr, data), 1);
    ASSERT_EQ(CardRead(LibraryReader(), decoded, false), 1);
    for (const auto& c : cases) {
      if (is_floor && !c.decodes) continue;
      // Bytes 2 and 3 of the reader code are ignored, so 0x00 0x00 and 0x4E 0x56 still decode. One
      // flipped bit in byte 0 or byte 1 rejects the card.
      auto checked = CheckSystemCode(decoded, c.readerCode);
      ASSERT_EQ(checked.has_value(), c.decodes);
      if (c.decodes) {
        EXPECT_EQ(checked->systemCode, written);  // bytes 2 and 3 come from the card
      }
    }
  }
}

TEST_F(CardIo, ACorruptedByteFailsTheCheck) {
  CardImage decoded;
  ASSERT_EQ(CardRead(LibraryReader(), decoded, false), 1);
  ASSERT_EQ(CardWrite(LibraryReader(), nullptr, DataCardData()), 1);
  ASSERT_EQ(CardRead(LibraryReader(), decoded, false), 1);
  // The undamaged image passes first, so each failure below comes from the single flipped bit.
  ASSERT_TRUE(CheckSystemCode(decoded, State().systemCode));
  for (size_t k : {4u, 6u, 12u, 25u, 30u}) {
    CardImage damaged = decoded;
    // Bytes from 4 to 30 are each covered by the check, so a low-bit flip in any of them fails it.
    damaged[k] ^= 0x01;
    EXPECT_FALSE(CheckSystemCode(damaged, State().systemCode)) << "byte " << k;
  }
}

TEST_F(CardIo, ReadFailuresAndIdentifierZero) {
  CardImage decoded;
  // The injected failure code is 0, yet CardRead still reports -5, the same as with no card.
  reader_.InjectFailure("ReadCard", 0);
  EXPECT_EQ(CardRead(LibraryReader(), decoded, false), -5);
  reader_.RemoveCard();
  EXPECT_EQ(CardRead(LibraryReader(), decoded, false), -5);
  reader_.PlaceBlankCard({0, 0, 0, 0}, false);
  EXPECT_EQ(CardRead(LibraryReader(), decoded, false), -3);
}

TEST_F(CardIo, StoredReadDecodesTheLastLiveReadWithoutTheCard) {
  CardImage decoded;
  ASSERT_EQ(CardRead(LibraryReader(), decoded, false), 1);
  ASSERT_EQ(CardWrite(LibraryReader(), nullptr, StopCardData()), 1);
  CardImage live;
  ASSERT_EQ(CardRead(LibraryReader(), live, false), 1);
  reader_.RemoveCard();
  // Resetting the library state shows that the stored image is kept outside it. The stored read
  // also puts the card number back into the state.
  State() = LibraryState{};
  CardImage stored;
  ASSERT_EQ(CardRead(LibraryReader(), stored, true), 1);
  EXPECT_EQ(stored, live);
  EXPECT_STREQ(State().cardNumber.data(), "0A1B2C3D00000000");
}

TEST_F(CardIo, NothingStoredReadsAsIdentifierZero) {
  CardImage decoded;
  // No live read has happened yet, so the stored read finds nothing and reports -3, the same as a
  // card with identifier zero.
  EXPECT_EQ(CardRead(LibraryReader(), decoded, true), -3);
}

}  // namespace
}  // namespace t5557
