// Lock data cards and their open-door records, read through the exports from cards a simulated
// lock filled.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "t5557encoder/constants.h"
#include "t5557encoder/lock_simulator.h"
#include "t5557encoder/record_fields.h"
#include "tests/t5557encoder/reader_fixture.h"

namespace t5557 {
namespace {

// Card identifiers; records show each as eight hex digits followed by eight zeros.
constexpr Code kCardA = {0x11, 0x22, 0x33, 0x44};
constexpr Code kCardB = {0xA0, 0xB1, 0xC2, 0xD3};

// One lock event: the card that opened, the record type and the time.
OpenDoorRecord Event(Code card, int type, DateTime time) { return {card, type, time}; }

class DataCard : public ReaderTest {
 protected:
  // Every record T5557_ReadOneOpenDoorRecord gives, as "type time card-number".
  std::vector<std::string> Records() {
    std::vector<std::string> records;
    char building, room[T5557_ROOM_CODE_SIZE], time[T5557_DATE_TIME_SIZE],
        number[T5557_CARD_NUMBER_SIZE];
    int16_t type;
    // The cap stops the loop should the reader never report the end.
    while (records.size() < 3000 &&
           T5557_ReadOneOpenDoorRecord(&building, room, &type, time, number) == T5557_OK) {
      records.push_back(std::to_string(type) + " " + time + " " + number);
      // Every record repeats the lock's building and room code.
      EXPECT_EQ(building, '7');
      EXPECT_STREQ(room, "01203");
    }
    return records;
  }

  // Puts the image on the reader as the lock's data card.
  void Place(std::vector<uint8_t> image) { reader_.PlaceDataCard(image); }

  // Default lock settings with building '7'; tests change fields before building an image with
  // LockDataCard.
  LockSettings lock_ = [] {
    LockSettings s;
    s.building = '7';
    return s;
  }();
};

TEST_F(DataCard, OpenDoorRecordIsReadFromItsBits) {
  // Worked by hand: card 11223344, type 9 (bit 3 in byte 7, 001 in byte 5), 2027-11-05 23:59;
  // year 27 = 1 1011: 1011 in byte 4, the 1 in byte 7 bit 6. Sum with the check bits zero:
  // 11+22+33+44+BB+25+17+FB = 29C, so the check bits are 100 and byte 6 is 97.
  const uint8_t record[8] = {0x11, 0x22, 0x33, 0x44, 0xBB, 0x25, 0x97, 0xFB};
  // The simulator's encoder gives the same bytes as the hand-worked record.
  EXPECT_EQ(EncodeOpenDoorRecord(Event(kCardA, 9, {2027, 11, 5, 23, 59, 0})),
            (std::array<uint8_t, 8>{0x11, 0x22, 0x33, 0x44, 0xBB, 0x25, 0x97, 0xFB}));
  auto image = LockDataCard(lock_, {});
  // Records start at 0xC0 when the header carries its version mark.
  std::memcpy(&image[0xC0], record, 8);
  image[kHeader + 2] = 0xC8;  // used length 0xC8: one record
  Place(image);
  // A read with null outputs still loads the records for T5557_ReadOneOpenDoorRecord.
  ASSERT_EQ(T5557_ReadDataCard_EX(nullptr, 0, 0, nullptr), T5557_OK);
  EXPECT_EQ(Records(), std::vector<std::string>{"9 2027-11-05 23:59:00 1122334400000000"});
}

TEST_F(DataCard, RecordsAreFoundWhereTheHeaderSaysAndBadOnesSkipped) {
  const DateTime t{2026, 3, 1, 9, 5, 0};
  struct Case {
    const char* what;
    bool versionMark;
    std::vector<OpenDoorRecord> events;
    std::function<void(std::vector<uint8_t>&)> change;
    std::vector<std::string> expected;
  } cases[] = {
      {"V2.0: from 0xC0; types 0 and 7 carry no card number", true,
       {Event(kCardA, 1, t), Event(kCardB, 0, t), Event(kCardB, 7, t), Event(kCardB, 15, t)},
       nullptr,
       {"1 2026-03-01 09:05:00 1122334400000000", "0 2026-03-01 09:05:00 0000000000000000",
        "7 2026-03-01 09:05:00 0000000000000000", "15 2026-03-01 09:05:00 A0B1C2D300000000"}},
      {"no V2.0: the whole card from 0x100", false, {Event(kCardA, 2, t)},
       [](std::vector<uint8_t>& card) {
         // Without the version mark, records are read from 0x100 to the card's end. So a record at
         // 0xC0 is ignored, and one in the last eight bytes is found.
         auto early = EncodeOpenDoorRecord(Event(kCardB, 3, {2026, 1, 1, 0, 0, 0}));
         std::copy(early.begin(), early.end(), card.begin() + 0xC0);  // before 0x100: not read
         auto last = EncodeOpenDoorRecord(Event(kCardB, 4, {2031, 12, 31, 23, 59, 0}));
         std::copy(last.begin(), last.end(), card.end() - 8);  // the card's last 8 bytes
       },
       {"2 2026-03-01 09:05:00 1122334400000000", "4 2031-12-31 23:59:00 A0B1C2D300000000"}},
      {"first header copy damaged: length from the second, records from 0x100", true, {},
       [](std::vector<uint8_t>& card) {
         // A damaged version byte in the first header copy makes the read take the used length
         // from the second copy and start at 0x100.
         card[kHeader + kHeaderVersion] = 'X';
         card[kSecondHeader + 1] = 0x01;  // used length 0x108
         card[kSecondHeader + 2] = 0x08;
         auto record = EncodeOpenDoorRecord(Event(kCardA, 5, {2026, 2, 2, 2, 2, 0}));
         std::copy(record.begin(), record.end(), card.begin() + 0x100);
         std::copy(record.begin(), record.end(), card.begin() + 0x108);  // past the length
       },
       {"5 2026-02-02 02:02:00 1122334400000000"}},
      {"bad check and impossible dates skipped", true,
       {Event(kCardA, 1, {2026, 13, 1, 9, 0, 0}), Event(kCardA, 1, {2026, 3, 0, 9, 0, 0}),
        Event(kCardA, 1, {2026, 3, 1, 24, 0, 0}), Event(kCardA, 1, {2026, 3, 1, 9, 60, 0}),
        Event(kCardA, 1, {2026, 0, 1, 9, 0, 0}), Event(kCardA, 1, t), Event(kCardB, 1, t)},
       [](std::vector<uint8_t>& card) { card[0xC0 + 8 * 5 + 6] ^= 0x20; },
       {"1 2026-03-01 09:05:00 A0B1C2D300000000"}},
      {"only bad records: the end at once", true,
       {Event(kCardA, 1, {2026, 13, 1, 9, 0, 0}), Event(kCardA, 1, t)},
       [](std::vector<uint8_t>& card) { card[0xC0 + 8 + 6] ^= 0x80; },
       {}},
      {"a header claiming more than the card holds", true, {Event(kCardA, 1, t)},
       [](std::vector<uint8_t>& card) { card[kHeader + 1] = card[kHeader + 2] = 0xFF; },
       {"1 2026-03-01 09:05:00 1122334400000000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // In the bad-check case, the flipped bit lies in byte 6 of the sixth record, the one kCardA
    // made at t, so only kCardB's record remains. With a header claiming 0xFFFF bytes, the read
    // still yields only the one real record.
    lock_.versionMark = c.versionMark;
    auto image = LockDataCard(lock_, c.events);
    if (c.change) c.change(image);
    Place(image);
    ASSERT_EQ(T5557_ReadDataCard_EX(nullptr, 0, 0, nullptr), T5557_OK);
    EXPECT_EQ(Records(), c.expected);
    char building, room[7], time[20], number[17];
    int16_t type;
    EXPECT_EQ(T5557_ReadOneOpenDoorRecord(&building, room, &type, time, number), T5557_ERR_NO_RECORD)
        << "stays at the end";
  }
}

TEST_F(DataCard, RecordHoldsTheLockSettings) {
  lock_.room = "1203A";
  lock_.floor = 12;
  lock_.options = 0x04;
  lock_.matchMask = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
  lock_.systemCode = {0xB7, 0x91, 0xF3, 0xDD};
  lock_.time = {2026, 3, 2, 10, 0, 42};
  lock_.cutOff = {2026, 3, 1, 12, 30, 0};
  lock_.status = 0x0102;
  lock_.statusByte = 5;
  lock_.value = 0x1234;
  lock_.lastCard = kCardB;
  lock_.listedCards = {kCardA, kCardB};
  Place(LockDataCard(lock_, {}));

  // One extra byte set to 0x7F shows the read writes no further than T5557_DATA_RECORD_SIZE.
  std::vector<char> record(T5557_DATA_RECORD_SIZE + 1, 0x7F);
  ASSERT_EQ(T5557_ReadDataCard_EX(record.data(), 0, 0, nullptr), T5557_OK);
  const char* r = record.data();
  EXPECT_EQ(r[T5557_DATA_BUILDING], '7');
  EXPECT_EQ(GetInt16(r, T5557_DATA_FLOOR), 12);
  // The room field holds the six-byte room code and a terminator; RoomCode turns 1203A into
  // 01203A.
  EXPECT_EQ(std::string(r + T5557_DATA_ROOM_CODE, 7), std::string("01203A\0", 7));
  // The match mask is given as hex text, two characters per byte.
  EXPECT_STREQ(r + T5557_DATA_MASK, "FFFFFFFFFF0F");
  EXPECT_EQ(GetInt16(r, T5557_DATA_OPTIONS), 4);
  EXPECT_STREQ(r + T5557_DATA_SYSTEM_CODE, "") << "only with the service key";
  EXPECT_STREQ(r + T5557_DATA_CUT_OFF, "2026-03-01 12:30:00");
  EXPECT_STREQ(r + T5557_DATA_LOCK_TIME, "2026-03-02 10:00:42");
  EXPECT_EQ(GetInt16(r, T5557_DATA_VALUE), 0x1234);
  EXPECT_EQ(GetInt16(r, T5557_DATA_STATUS), 0x0102);
  EXPECT_STREQ(r + T5557_DATA_LAST_CARD, "A0B1C2D300000000");
  // Listed cards fill 17-byte slots, sixteen hex digits and a terminator each, in the order given.
  EXPECT_STREQ(r + T5557_DATA_LISTED_CARDS, "1122334400000000");
  EXPECT_STREQ(r + T5557_DATA_LISTED_CARDS + 17, "A0B1C2D300000000");
  EXPECT_STREQ(r + T5557_DATA_LISTED_CARDS + 17 * 21, "0000000000000000");
  EXPECT_EQ(std::string(r + T5557_DATA_LISTED_CARDS + 17 * 22, 17 * 18), std::string(17 * 18, '\0'))
      << "slots 22 to 39 stay empty";
  EXPECT_EQ(GetInt16(r, T5557_DATA_STATUS_BYTE), 5);
  EXPECT_EQ(record[T5557_DATA_RECORD_SIZE], 0x7F);
  // The successful read sounds the success tone once.
  EXPECT_EQ(reader_.ToneCount(kToneSuccess), 1);

  std::vector<char> dump(T5557_DATA_DUMP_SIZE + 1, 0x7F);
  // The service key as third argument fills in the system code and the dump.
  ASSERT_EQ(T5557_ReadDataCard_EX(record.data(), 0, kServiceKey, dump.data()), T5557_OK);
  EXPECT_STREQ(r + T5557_DATA_SYSTEM_CODE, "B791F3DD");
  // The dump is the card as hex, two characters per byte, so 32768 characters stand for 16384
  // bytes.
  EXPECT_EQ(std::strlen(dump.data()), 32768u);
  // Card bytes from 0x10 hold the room code 01203A, so the dump shows 303132303341 from character
  // 0x20.
  EXPECT_EQ(std::string(dump.data() + 2 * 0x10, 12), "303132303341");
  EXPECT_EQ(dump[T5557_DATA_DUMP_SIZE], 0x7F);

  std::fill(dump.begin(), dump.end(), 0x7F);
  // Any other key, even one more, gives no dump, yet the read still succeeds.
  ASSERT_EQ(T5557_ReadDataCard_EX(record.data(), 0, kServiceKey + 1, dump.data()), T5557_OK);
  EXPECT_EQ(dump[0], 0x7F) << "no dump without the service key";
}

// A lock's clock bytes that are not BCD gave "2165-165-165 165:165:165", which ran past its
// 20 bytes into the next field.
TEST_F(DataCard, ClockBytesThatAreNotBcdStayInsideTheirFields) {
  lock_.value = 0x1234;
  auto image = LockDataCard(lock_, {});
  const uint8_t clock[] = {0xFF, 0xA3, 0x02, 0xFF, 0x5F};
  std::copy(std::begin(clock), std::end(clock), image.begin() + kLockClock);
  image[kLockSeconds] = 0xFF;
  image[kLockCutOff] = 0xAA;
  Place(image);
  std::vector<char> record(T5557_DATA_RECORD_SIZE, 0x7F);
  ASSERT_EQ(T5557_ReadDataCard_EX(record.data(), 0, 0, nullptr), T5557_OK);
  const char* r = record.data();
  // Clock bytes that are not BCD print as xx, while the valid day byte 0x02 prints as is. The
  // value field after them stays 0x1234.
  EXPECT_EQ(GetText(r, T5557_DATA_LOCK_TIME, T5557_DATE_TIME_SIZE), NotBcd("20xx-xx-02 xx:xx:xx"));
  EXPECT_EQ(GetText(r, T5557_DATA_CUT_OFF, T5557_DATE_TIME_SIZE), NotBcd("20xx-01-01 00:00:00"));
  EXPECT_EQ(GetInt16(r, T5557_DATA_VALUE), 0x1234);
}

TEST_F(DataCard, StoredCopyIsReadWithoutTheCard) {
  Place(LockDataCard(lock_, {Event(kCardA, 1, {2026, 3, 1, 9, 5, 0})}));
  ASSERT_EQ(T5557_ReadDataCard_EX(nullptr, 0, 0, nullptr), T5557_OK);
  auto live = Records();
  reader_.RemoveDataCard();
  // With no data card, the reader's own result, 0 here, is returned.
  EXPECT_EQ(T5557_ReadDataCard_EX(nullptr, 0, 0, nullptr), 0) << "no data card: the device's code";
  std::vector<char> record(T5557_DATA_RECORD_SIZE);
  // The second argument 1 reads the copy kept from the last successful read, restoring both the
  // record fields and the open-door records.
  ASSERT_EQ(T5557_ReadDataCard_EX(record.data(), 1, 0, nullptr), T5557_OK);
  EXPECT_EQ(Records(), live);
  EXPECT_EQ(record[T5557_DATA_BUILDING], '7');
}

TEST_F(DataCard, ReadFailuresPassTheDeviceCodeBack) {
  Place(LockDataCard(lock_, {}));
  for (const char* operation : {"ReadDataCard", "ReadDeviceMemory"}) {
    SCOPED_TRACE(operation);
    // Once a memory device is attached, its read replaces the reader's, so the failure is injected
    // there.
    if (std::string(operation) == "ReadDeviceMemory") reader_.AttachMemoryDevice();
    reader_.InjectFailure(operation, -6);
    EXPECT_EQ(T5557_ReadDataCard(0), -6);
    std::vector<char> record(T5557_DATA_RECORD_SIZE, 0x7F);
    reader_.InjectFailure(operation, -6);
    // The device code -6 is returned as is, and the record buffer is zeroed rather than left at
    // 0x7F.
    EXPECT_EQ(T5557_ReadDataCard_EX(record.data(), 0, 0, nullptr), -6);
    EXPECT_EQ(record, std::vector<char>(T5557_DATA_RECORD_SIZE, 0)) << "left cleared";
  }
  // Failed reads sound no success tone.
  EXPECT_EQ(reader_.ToneCount(kToneSuccess), 0);
}

TEST_F(DataCard, AttachedMemoryDeviceIsReadInsteadOfTheReader) {
  Place(LockDataCard(lock_, {Event(kCardA, 1, {2026, 3, 1, 9, 5, 0})}));
  LockSettings other = lock_;
  other.building = '7';
  auto image = LockDataCard(other, {Event(kCardB, 2, {2026, 4, 1, 9, 5, 0})});
  // The attached device holds a different lock image at address 0. Reads take it instead of the
  // reader's card until the device is detached.
  reader_.LoadMemoryDevice(0, image);
  reader_.AttachMemoryDevice();
  ASSERT_EQ(T5557_ReadDataCard_EX(nullptr, 0, 0, nullptr), T5557_OK);
  EXPECT_EQ(Records(), std::vector<std::string>{"2 2026-04-01 09:05:00 A0B1C2D300000000"});
  reader_.DetachMemoryDevice();
  ASSERT_EQ(T5557_ReadDataCard_EX(nullptr, 0, 0, nullptr), T5557_OK);
  EXPECT_EQ(Records(), std::vector<std::string>{"1 2026-03-01 09:05:00 1122334400000000"});
}

TEST_F(DataCard, CoprocessorMemory) {
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  // Address and length are cut to their low bytes: 0x1F0 becomes 0xF0, and 0x105 becomes 5.
  EXPECT_EQ(T5557_DS2460Write(0x1F0, 0x105, bytes), 1) << "low bytes: address F0, length 5";
  uint8_t read[6] = {0, 0, 0, 0, 0, 0x7F};
  // The read writes exactly five bytes, leaving the sixth at 0x7F.
  EXPECT_EQ(T5557_DS2460Read(0xF0, 5, read), 1);
  EXPECT_EQ(std::vector<uint8_t>(read, read + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0x7F}));
  EXPECT_EQ(T5557_DS2460Read(0xFE, 5, read), 0) << "past the end";
  // An injected coprocessor write failure comes back as its code.
  reader_.InjectFailure("WriteCoprocessor", -3);
  EXPECT_EQ(T5557_DS2460Write(0, 1, bytes), -3);
  EXPECT_EQ(T5557_DS2460Read(0, 1, nullptr), T5557_ERR_ARGUMENT);
}

TEST_F(DataCard, NullOutputsOfTheRecordReadGiveArgumentError) {
  char b, room[7], time[20], number[17];
  int16_t type;
  // A null building, type or card number pointer is rejected before anything is read.
  EXPECT_EQ(T5557_ReadOneOpenDoorRecord(nullptr, room, &type, time, number), T5557_ERR_ARGUMENT);
  EXPECT_EQ(T5557_ReadOneOpenDoorRecord(&b, room, nullptr, time, number), T5557_ERR_ARGUMENT);
  EXPECT_EQ(T5557_ReadOneOpenDoorRecord(&b, room, &type, time, nullptr), T5557_ERR_ARGUMENT);
  EXPECT_EQ(T5557_ReadOneOpenDoorRecord(&b, room, &type, time, number), T5557_ERR_NO_RECORD)
      << "nothing read yet";
}

}  // namespace
}  // namespace t5557
