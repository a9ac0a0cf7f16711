// The exported functions as a caller sees them, on the emulated reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/codepage.h"
#include "t5557encoder/card_io.h"
#include "t5557encoder/constants.h"
#include "tests/t5557encoder/reader_fixture.h"

namespace t5557 {
namespace {

// Identifier that ReadyCard gives the card in most tests below.
constexpr Block kIdentifier = {0x0A, 0x1B, 0x2C, 0x3D};
constexpr const char* kStart = "2026-03-01 14:00:00";
constexpr const char* kEnd = "2026-03-03 12:00:00";

// Fixture on ReaderTest. reader_ places cards, injects failures and counts tones; State() is the
// library's global state; cardNumber_ receives the card number from the Make calls.
class Exports : public ReaderTest {
 protected:
  // The card on the reader as the library decodes it with its current code.
  std::optional<CheckedCard> CardOnReader() {
    CardImage decoded;
    // Reads with the library's own reader and checks the card against the current system code, so
    // a card written under another code gives nullopt.
    if (CardRead(LibraryReader(), decoded, false) != 1) return std::nullopt;
    return CheckSystemCode(decoded, State().systemCode);
  }

  // Returns the library's result code, which is 1 when the card was written.
  int16_t MakeGuest(const char* room = "1203") {
    return T5557_MakeGuestCard(cardNumber_, 'A', 0, room, kStart, kEnd, 0);
  }
};

// --- Frame ---

TEST_F(Exports, Tones) {
  EXPECT_EQ(T5557_BeepOk(), 1);
  EXPECT_EQ(T5557_BeepAlarm(), 1);
  EXPECT_EQ(T5557_BeepAlarm(), 1);
  reader_.InjectFailure("Beep", 0);
  // The injected 0 is passed straight back, and that failed beep is not counted.
  EXPECT_EQ(T5557_BeepOk(), 0) << "the reader's result is passed back";
  reader_.InjectFailure("Beep", 0);
  // BeepFailure answers T5557_ERR_ACCESS without reaching the reader. The second injected failure
  // therefore stays pending and hits the next BeepOk.
  EXPECT_EQ(T5557_BeepFailure(), T5557_ERR_ACCESS);
  EXPECT_EQ(T5557_BeepOk(), 0) << "BeepFailure did not touch the reader";
  EXPECT_EQ(reader_.ToneCount(kToneSuccess), 1);
  EXPECT_EQ(reader_.ToneCount(kToneAlarm), 2);
}

TEST_F(Exports, Port) {
  // Closing answers 1 even when no port is open.
  EXPECT_EQ(T5557_ClosePort(0), 1) << "closing without an open port";
  EXPECT_EQ(T5557_OpenPort(1), 1);
  EXPECT_EQ(T5557_OpenPort(1), 1) << "reopening";
  // The reader answers only on port 1 here, so port 2 gives T5557_ERR_PORT.
  EXPECT_EQ(T5557_OpenPort(2), T5557_ERR_PORT);
  reader_.InjectFailure("OpenPort", 7);
  // Any reader answer other than 1, such as the injected 7, becomes T5557_ERR_PORT.
  EXPECT_EQ(T5557_OpenPort(1), T5557_ERR_PORT);
  reader_.InjectFailure("ClosePort", -1);
  // ClosePort answers 1 whatever the reader returns and whatever port is named.
  EXPECT_EQ(T5557_ClosePort(12345), 1);
}

TEST_F(Exports, OpenPortFailsWhenTheReadersStateCannotBeReached) {
  // The reader's folder would lie inside a plain file.
  std::string file = folder_.File("not-a-folder");
  // Creates the plain file, so the folder path beneath it cannot be made.
  std::fclose(std::fopen(file.c_str(), "w"));
  platform::SetSharedStateFolder("T5557_READER_DIR", file + "/reader");
  // Dropping the reader makes the library build a new one on the new folder.
  State().reader.reset();
  EXPECT_EQ(T5557_OpenPort(1), T5557_ERR_PORT);
  EXPECT_EQ(T5557_BeepOk(), T5557_ERR_CARD) << "other calls fail as the reader does";
}

TEST_F(Exports, VersionTexts) {
  char dll_version[12];
  // The buffers are filled with 0x7F so that any byte written past the stated length shows up.
  std::memset(dll_version, 0x7F, sizeof dll_version);
  ASSERT_EQ(T5557_GetRfDllVersion(dll_version), 1);
  // The version text is zero-padded to exactly 8 bytes.
  EXPECT_EQ(std::string(dll_version, 8), std::string("V2.90\0\0\0", 8));
  EXPECT_EQ(dll_version[8], 0x7F) << "exactly 8 bytes";

  std::vector<char> info(2001, 0x7F);
  ASSERT_EQ(T5557_GetRfDllInfo(info.data()), 1);
  // The info text is compared in GBK and zero-padded to 2000 bytes.
  std::string expected = platform::Utf8ToGbk(
      "当前版本:        V2.90;               最后修改日期:    2007.01.23;               "
      "修改人:          .               特征:                1. 增加了退房卡.");
  expected.resize(2000, '\0');
  EXPECT_EQ(std::string(info.data(), 2000), expected);
  EXPECT_EQ(info[2000], 0x7F);

  std::vector<char> rw(40, 0x7F);
  ASSERT_EQ(T5557_GetRfRwVersion(rw.data()), 1);
  size_t length = std::strlen(rw.data());
  EXPECT_GT(length, 0u);
  EXPECT_LT(length, 30u);
  // The reader's version text is terminated and zero-padded to 30 bytes; byte 30 stays untouched.
  EXPECT_EQ(std::string(rw.data() + length, 30 - length), std::string(30 - length, '\0'));
  EXPECT_EQ(rw[30], 0x7F);
}

TEST_F(Exports, InitializationKeepsTheCodeMasked) {
  // The 8 hex digits become 4 bytes, and each byte is stored XORed with kSystemCodeMask.
  ASSERT_EQ(T5557_Initialization("12345678"), 1);
  EXPECT_EQ(State().systemCode, (Code{0x12 ^ kSystemCodeMask, 0x34 ^ kSystemCodeMask,
                                      0x56 ^ kSystemCodeMask, 0x78 ^ kSystemCodeMask}));
  // Lower-case hex digits are accepted too.
  ASSERT_EQ(T5557_Initialization("abcdef01"), 1);
  EXPECT_EQ(State().systemCode, (Code{0xAB ^ kSystemCodeMask, 0xCD ^ kSystemCodeMask,
                                      0xEF ^ kSystemCodeMask, 0x01 ^ kSystemCodeMask}));
}

TEST_F(Exports, ACardWrittenBeforeInitializationCarriesTheDefaultCode) {
  // No code is given to ReadyCard here, so the written card carries kDefaultSystemCode.
  ReadyCard(kIdentifier, nullptr);
  ASSERT_EQ(MakeGuest(), 1);
  auto card = CardOnReader();
  ASSERT_TRUE(card.has_value());
  EXPECT_EQ(card->systemCode, kDefaultSystemCode);
}

// --- Reading ---

TEST_F(Exports, ReadRomResults) {
  ASSERT_EQ(T5557_OpenPort(1), 1);
  char number[T5557_CARD_NUMBER_SIZE + 1];
  std::memset(number, 0x7F, sizeof number);
  // With no card, ReadRom answers T5557_ERR_CARD and leaves the buffer untouched.
  EXPECT_EQ(T5557_ReadRom(number), T5557_ERR_CARD) << "no card";
  EXPECT_EQ(number[0], 0x7F);
  reader_.PlaceBlankCard({0, 0, 0, 0}, false);
  // A card whose identifier is all zero is not valid.
  EXPECT_EQ(T5557_ReadRom(number), T5557_ERR_NOT_VALID);
  reader_.PlaceBlankCard({0x00, 0x00, 0x00, 0x01}, true);
  ASSERT_EQ(T5557_ReadRom(number), 1);
  // The number is the 8 hex digits of the identifier followed by 8 zeros and a terminator; the
  // 18th byte stays untouched.
  EXPECT_EQ(std::string(number, 17), std::string("0000000100000000\0", 17));
  EXPECT_EQ(number[17], 0x7F);
}

TEST_F(Exports, ReadingAPlainWriteCardMarksIt) {
  ReadyCard(kPlainWriteIdentifier);
  auto card = reader_.Card();
  // Reading a card with kPlainWriteIdentifier writes marker blocks 1 and 3 around the current
  // system code in block 2.
  EXPECT_EQ(card->blocks[1], (Block{0x55, 0xAA, 0x55, 0xAA}));
  EXPECT_EQ(card->blocks[2], State().systemCode);
  EXPECT_EQ(card->blocks[3], (Block{0xAA, 0x55, 0xAA, 0x55}));
  ASSERT_EQ(MakeGuest(), 1) << "written with the plain block write";
  ASSERT_TRUE(CardOnReader().has_value());
}

// --- Making cards ---

TEST_F(Exports, GuestCardRoundTrip) {
  ReadyCard(kIdentifier, "12345678", true);
  // The last argument, 0x80, is stored unchanged in data[0].
  ASSERT_EQ(T5557_MakeGuestCard(cardNumber_, 0, 99, "1203", kStart, kEnd, 0x80), 1);
  // The card number is the identifier in hex followed by 8 zeros.
  EXPECT_STREQ(cardNumber_, "0A1B2C3D00000000");
  auto card = CardOnReader();
  ASSERT_TRUE(card.has_value());
  EXPECT_EQ(card->systemCode, State().systemCode);
  EXPECT_EQ(card->data[0], 0x80);
  EXPECT_EQ(card->data[2], 1);
  EXPECT_EQ(card->data[9], '1') << "building zero with room 1203";
  // The room is stored as text from data[3]: left-padded to five digits and ended by a zero byte.
  EXPECT_EQ(std::string(card->data.begin() + 3, card->data.begin() + 9), std::string("01203\0", 6));
}

TEST_F(Exports, CodesDifferingOnlyInBytesTwoAndThreeShareCards) {
  ReadyCard(kIdentifier, "12345678");
  ASSERT_EQ(MakeGuest(), 1);
  struct Case {
    const char* readerCode;
    bool decodes;
  } cases[] = {{"12345678", true}, {"1234FFFF", true}, {"12340000", true},
               {"02345678", false}, {"12355678", false}};
  for (const auto& c : cases) {
    ASSERT_EQ(T5557_Initialization(c.readerCode), 1);
    EXPECT_EQ(CardOnReader().has_value(), c.decodes) << c.readerCode;
  }
}

TEST_F(Exports, WrongPasswordWhenTheCardWasSwapped) {
  ReadyCard(kIdentifier, "12345678", true);
  auto first = *reader_.Card();

  reader_.PlaceBlankCard({0x99, 0x88, 0x77, 0x66}, true, {5, 6, 7, 8});
  auto other = *reader_.Card();
  // The new card has a different password from the one that was read, so the write fails, the
  // alarm sounds and nothing is written.
  EXPECT_EQ(MakeGuest(), T5557_ERR_CARD);
  EXPECT_EQ(reader_.ToneCount(kToneAlarm), 1);
  EXPECT_EQ(*reader_.Card(), other) << "nothing written";

  // Once the card that was read is back, the password the library kept opens it again.
  reader_.PlaceCard(first);
  EXPECT_EQ(MakeGuest(), 1) << "the same call succeeds once the read card is back";
  EXPECT_TRUE(CardOnReader().has_value());
}

TEST_F(Exports, AFailedWriteSoundsTheAlarmAndCanBeRepeated) {
  ReadyCard(kIdentifier);
  // The injected failure is used up by one call, so the repeat below succeeds.
  reader_.InjectFailure("WriteBlocksWithPassword", 0);
  EXPECT_EQ(MakeGuest(), T5557_ERR_CARD);
  EXPECT_EQ(reader_.ToneCount(kToneAlarm), 1);
  EXPECT_EQ(MakeGuest(), 1);
}

TEST_F(Exports, ArgumentsOutOfRangeWriteNothing) {
  ReadyCard(kIdentifier);
  auto before = *reader_.Card();
  // The buffer is filled with 0x7F to show that no refused call writes a card number.
  std::memset(cardNumber_, 0x7F, sizeof cardNumber_);
  struct Case {
    const char* what;
    std::function<int16_t()> call;
  } cases[] = {
      {"install type 3", [&] { return T5557_MakeInstallCard(cardNumber_, 1, 1, "1203", 3, 0, 0); }},
      {"install type 0", [&] { return T5557_MakeInstallCard(cardNumber_, 1, 1, "1203", 0, 0, 0); }},
      {"install type 9", [&] { return T5557_MakeInstallCard(cardNumber_, 1, 1, "1203", 9, 0, 0); }},
      {"install type 3 in the low 16 bits", [&] {
         // A value whose low 16 bits are 3 is refused like 3 itself.
         return T5557_MakeInstallCard(cardNumber_, 1, 1, "1203", 0x10003, 0, 0);
       }},
      {"guest start", [&] { return T5557_MakeGuestCard(cardNumber_, 'A', 0, "1203", "2026-13-01", kEnd, 0); }},
      {"guest end", [&] { return T5557_MakeGuestCard(cardNumber_, 'A', 0, "1203", kStart, "soon", 0); }},
      {"time", [&] { return T5557_MakeTimeCard(cardNumber_, "2026-03-01 25:00"); }},
      {"floor time", [&] {
         // "8h" is not a time, so the floor card is refused before anything is written.
         return T5557_MakeFloorCard(cardNumber_, 1, 1, 2, "8h", "", "", "", "", "", 0, "2026-12-31");
       }},
      {"office date", [&] {
         return T5557_MakeOfficeCard(cardNumber_, 0, "1203", "x", "2026-12-31", "", "", "", "", nullptr,
                                     nullptr, 0);
       }},
      {"checkout date", [&] { return T5557_MakeCheckoutCard(cardNumber_, 1, 1, 2, 0, 0, 0, "2026-12"); }},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), T5557_ERR_ARGUMENT) << c.what;
  EXPECT_EQ(*reader_.Card(), before);
  // Every refusal comes before the card number is filled in and before the alarm sounds.
  EXPECT_EQ(cardNumber_[0], 0x7F) << "card number untouched";
  EXPECT_EQ(reader_.ToneCount(kToneAlarm), 0);
}

// Every stored year must fit its one BCD byte (0 to 99) once 2000 is taken off: other years were
// written as another year (a guest card from 2026 to "27-03-03" ended in 2113) or as a byte
// that is not BCD.
TEST_F(Exports, YearsTheCardCannotHoldWriteNothing) {
  ReadyCard(kIdentifier);
  auto before = *reader_.Card();
  struct Case {
    const char* what;
    std::function<int16_t()> call;
  } cases[] = {
      {"guest from 2026 to a two-digit year", [&] {
         return T5557_MakeGuestCard(cardNumber_, 'A', 0, "1203", "2026-03-01 14:00", "27-03-03 12:00", 0);
       }},
      {"guest from 1999 to 2024", [&] {
         return T5557_MakeGuestCard(cardNumber_, 'A', 0, "1203", "1999-12-31 14:00", "2024-01-01 12:00", 0);
       }},
      {"guest until 2200", [&] {
         return T5557_MakeGuestCard(cardNumber_, 'A', 0, "1203", "2026-03-01 14:00", "2200-01-01 12:00", 0);
       }},
      {"guest from 2100", [&] {
         return T5557_MakeGuestCard(cardNumber_, 'A', 0, "1203", "2100-03-01 14:00", "2100-03-03 12:00", 0);
       }},
      {"time 2100", [&] { return T5557_MakeTimeCard(cardNumber_, "2100-01-01 00:00:00"); }},
      {"floor until 2100", [&] {
         return T5557_MakeFloorCard(cardNumber_, 1, 1, 2, "", "", "", "", "", "", 0, "2100-01-01");
       }},
      {"building until 2200", [&] { return T5557_MakeBuildingCard(cardNumber_, '1', 0, "2200-01-01"); }},
      {"emergency until 1999", [&] { return T5557_MakeEmergentCard(cardNumber_, 0, "1999-12-31"); }},
      {"chief until 2100", [&] { return T5557_MakeChiefCard(cardNumber_, 0, "2100-01-01"); }},
      {"checkout until 2100", [&] {
         return T5557_MakeCheckoutCard(cardNumber_, '1', 5, 3, 0, 0, 0, "2100-01-01");
       }},
      {"office from 1999", [&] {
         return T5557_MakeOfficeCard(cardNumber_, 0, "1203", "1999-03-01", "2026-12-31", "", "", "", "",
                                     nullptr, nullptr, 0);
       }},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), T5557_ERR_ARGUMENT) << c.what;
  EXPECT_EQ(*reader_.Card(), before);
  EXPECT_EQ(reader_.ToneCount(kToneAlarm), 0);

  // The edges still fit: 2099, and two-digit years on both sides.
  struct Fit {
    const char* start;
    const char* end;
    uint8_t startYear, endYear;
  } fits[] = {{"2026-03-01 14:00", "2099-12-31 23:59", 0x26, 0x99},
              {"26-03-01 14:00", "27-03-03 12:00", 0x26, 0x27},
              {"2000-01-01 00:00", "2000-01-02 00:00", 0x00, 0x00}};
  for (const auto& f : fits) {
    SCOPED_TRACE(f.end);
    ASSERT_EQ(T5557_MakeGuestCard(cardNumber_, 'A', 0, "1203", f.start, f.end, 0), 1);
    auto card = CardOnReader();
    ASSERT_TRUE(card.has_value());
    // The year is stored in BCD, so 26 becomes the byte 0x26.
    EXPECT_EQ(card->data[kGuestStart], f.startYear);
    EXPECT_EQ(card->data[kGuestEnd], f.endYear);
  }
}

// The reader writes any card that is not in password mode, and any whose password matches: a
// card swapped in after the read would get the first card's image and read as invalid.
TEST_F(Exports, ACardSwappedAfterTheReadIsNotWritten) {
  constexpr Block kOther = {0x99, 0x88, 0x77, 0x66};
  struct Case {
    const char* what;
    std::function<void()> swap;
    std::function<int16_t()> make;
  } cases[] = {
      {"guest card on another plain card", [&] { reader_.PlaceBlankCard(kOther, false); },
       [&] { return MakeGuest(); }},
      {"guest card on another card with the same password", [&] { reader_.PlaceBlankCard(kOther, true); },
       [&] { return MakeGuest(); }},
      {"time card on a card taken off", [&] { reader_.RemoveCard(); },
       [&] { return T5557_MakeTimeCard(cardNumber_, "2026-03-01 14:00:00"); }},
      {"client card on another plain card", [&] { reader_.PlaceBlankCard(kOther, false); },
       [&] { return T5557_MakeClientCard("5830172946150387", "87654321"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReadyCard(kIdentifier);
    int alarms = reader_.ToneCount(kToneAlarm);
    // The swap comes after ReadyCard's read, so only the library's own check can stop the write.
    c.swap();
    auto other = reader_.Card();
    EXPECT_EQ(c.make(), T5557_ERR_CARD);
    EXPECT_EQ(reader_.ToneCount(kToneAlarm), alarms + 1);
    // Comparing optionals also covers the removed card, which must stay absent.
    EXPECT_EQ(reader_.Card(), other) << "nothing written";
  }
  // Put back, the card read last takes the same call.
  ReadyCard(kIdentifier);
  auto first = reader_.Card();
  reader_.PlaceBlankCard(kOther, false);
  EXPECT_EQ(MakeGuest(), T5557_ERR_CARD);
  reader_.PlaceCard(*first);
  EXPECT_EQ(MakeGuest(), 1);
  EXPECT_TRUE(CardOnReader().has_value());
}

TEST_F(Exports, NullPointersGiveArgumentErrorAndTouchNothing) {
  ReadyCard(kIdentifier);
  auto before = *reader_.Card();
  char* out = cardNumber_;
  const char* d = "2026-12-31";
  const char* t = "08:00";
  struct Case {
    const char* what;
    std::function<int16_t()> call;
  } cases[] = {
      {"Initialization", [&] { return T5557_Initialization(nullptr); }},
      {"GetRfRwVersion", [&] { return T5557_GetRfRwVersion(nullptr); }},
      {"GetRfDllVersion", [&] { return T5557_GetRfDllVersion(nullptr); }},
      {"GetRfDllInfo", [&] { return T5557_GetRfDllInfo(nullptr); }},
      {"ReadRom", [&] { return T5557_ReadRom(nullptr); }},
      {"Guest out", [&] { return T5557_MakeGuestCard(nullptr, 'A', 0, "1203", kStart, kEnd, 0); }},
      {"Guest room", [&] { return T5557_MakeGuestCard(out, 'A', 0, nullptr, kStart, kEnd, 0); }},
      {"Guest start", [&] { return T5557_MakeGuestCard(out, 'A', 0, "1203", nullptr, kEnd, 0); }},
      {"Guest end", [&] { return T5557_MakeGuestCard(out, 'A', 0, "1203", kStart, nullptr, 0); }},
      {"Floor time", [&] { return T5557_MakeFloorCard(out, 1, 1, 2, t, t, t, t, t, nullptr, 0, d); }},
      {"Floor date", [&] { return T5557_MakeFloorCard(out, 1, 1, 2, t, t, t, t, t, t, 0, nullptr); }},
      {"Building", [&] { return T5557_MakeBuildingCard(out, 1, 0, nullptr); }},
      {"Emergent", [&] { return T5557_MakeEmergentCard(nullptr, 0, d); }},
      {"Chief", [&] { return T5557_MakeChiefCard(out, 0, nullptr); }},
      {"Lost", [&] { return T5557_MakeLostCard(out, nullptr); }},
      {"UnLost", [&] { return T5557_MakeUnLostCard(nullptr, "A1B2C3D400000000"); }},
      {"Time", [&] { return T5557_MakeTimeCard(out, nullptr); }},
      {"Install", [&] { return T5557_MakeInstallCard(out, 1, 1, nullptr, 1, 0, 0); }},
      {"Data", [&] { return T5557_MakeDataCard(nullptr); }},
      {"Stop", [&] { return T5557_MakeStopCard(nullptr); }},
      {"Client access", [&] { return T5557_MakeClientCard(nullptr, "12345678"); }},
      {"Client code", [&] { return T5557_MakeClientCard("5830172946150387", nullptr); }},
      {"Checkout", [&] { return T5557_MakeCheckoutCard(out, 1, 1, 2, 0, 0, 0, nullptr); }},
      {"Office room", [&] { return T5557_MakeOfficeCard(out, 0, nullptr, d, d, t, t, t, t, t, t, 0); }},
      {"Office time", [&] { return T5557_MakeOfficeCard(out, 0, "1203", d, d, t, t, t, nullptr, t, t, 0); }},
      {"Manage", [&] { return T5557_MakeManageCard(nullptr, 0, 0, 0, 0, 0); }},
      {"Update", [&] { return T5557_MakeUpdateCard(nullptr); }},
  };
  // The code is saved to show that Initialization(nullptr) leaves it as it was.
  Code code = State().systemCode;
  // Every null argument is refused before the reader is touched, so no card changes and no alarm
  // sounds.
  for (const auto& c : cases) EXPECT_EQ(c.call(), T5557_ERR_ARGUMENT) << c.what;
  EXPECT_EQ(*reader_.Card(), before);
  EXPECT_EQ(State().systemCode, code);
  EXPECT_EQ(reader_.ToneCount(kToneAlarm), 0);
}

TEST_F(Exports, OfficeCardIgnoresItsLastTwoTimes) {
  ReadyCard(kIdentifier);
  const char* t = "08:00";
  // A null and a non-time in the last two time slots are still accepted.
  EXPECT_EQ(T5557_MakeOfficeCard(cardNumber_, 0, "1203", "2026-03-01", "2026-12-31", t, t, t, t, nullptr,
                                 "not a time", 1),
            1);
}

TEST_F(Exports, ClientCardNeedsTheAccessCode) {
  ReadyCard(kIdentifier, "12345678");
  auto before = *reader_.Card();
  Code code = State().systemCode;
  for (const char* access : {"5830172946150386", "583017294615038", "", "0000000000000000"})
    EXPECT_EQ(T5557_MakeClientCard(access, "87654321"), T5557_ERR_ACCESS) << access;
  EXPECT_EQ(State().systemCode, code);
  // A refused access code changes neither the system code nor the card.
  EXPECT_EQ(*reader_.Card(), before);

  // Only 16 bytes are compared: no terminator needed.
  EXPECT_EQ(T5557_MakeClientCard("5830172946150387 and more", "87654321"), 1);
  auto card = CardOnReader();
  ASSERT_TRUE(card.has_value());
  EXPECT_EQ(card->data[2], 0);
  // The client code is packed as BCD from data[3], so 87654321 becomes 0x87 0x65 0x43 0x21.
  EXPECT_EQ(std::string(card->data.begin() + 3, card->data.begin() + 7), "\x87\x65\x43\x21");
}

TEST_F(Exports, FactoryPairStaysUntilTheCodeIsSetAgain) {
  const Code hotel = {0x12 ^ kSystemCodeMask, 0x34 ^ kSystemCodeMask, 0x56 ^ kSystemCodeMask,
                      0x78 ^ kSystemCodeMask};
  // The client and update cards keep bytes 0 and 1 of the hotel code and replace bytes 2 and 3
  // with kFactoryPair.
  const Code factory = {hotel[0], hotel[1], kFactoryPair[0], kFactoryPair[1]};
  struct Case {
    const char* what;
    std::function<int16_t()> make;
  } cases[] = {
      {"client", [] { return T5557_MakeClientCard("5830172946150387", "87654321"); }},
      {"update", [this] { return T5557_MakeUpdateCard(cardNumber_); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReadyCard(kIdentifier, "12345678");
    ASSERT_EQ(c.make(), 1);
    // The card just made already carries the factory pair.
    EXPECT_EQ(CardOnReader()->systemCode, factory);
    ASSERT_EQ(T5557_ReadRom(cardNumber_), 1);
    ASSERT_EQ(MakeGuest(), 1);
    EXPECT_EQ(CardOnReader()->systemCode, factory) << "carried into the next guest card";
    // Setting the code again drops the pair, so the next guest card carries the hotel code.
    ASSERT_EQ(T5557_Initialization("12345678"), 1);
    ASSERT_EQ(T5557_ReadRom(cardNumber_), 1);
    ASSERT_EQ(MakeGuest(), 1);
    EXPECT_EQ(CardOnReader()->systemCode, hotel);
  }
}

}  // namespace
}  // namespace t5557
