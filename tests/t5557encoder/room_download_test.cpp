// T5557_DownloadRoomData on both paths: the memory device, and packets through the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "t5557encoder/conversions.h"
#include "t5557encoder/room_download.h"
#include "tests/t5557encoder/reader_fixture.h"

namespace t5557 {
namespace {

constexpr Block kIdentifier = {0x0A, 0x1B, 0x2C, 0x3D};

T5557_ROOM Room(int building, int floor, const char* text) {
  // The room field starts zeroed, and at most sizeof room.room characters are copied into it.
  T5557_ROOM room{static_cast<int16_t>(building), static_cast<int16_t>(floor), {}};
  // A full 14-character room text fills the field without a terminator, as callers may pass it.
  std::memcpy(room.room, text, std::min(std::strlen(text), sizeof room.room));
  return room;
}

// 40 rooms per floor, numbered from 1000: i = 0 gives floor 1 and "1000", i = 40 gives floor 2 and
// "1040", and i = 1498 gives floor 38 and "2498".
std::vector<T5557_ROOM> Rooms(size_t count) {
  std::vector<T5557_ROOM> rooms;
  for (size_t i = 0; i < count; ++i)
    rooms.push_back(Room('1', static_cast<int>(i / 40 + 1), std::to_string(1000 + i).c_str()));
  return rooms;
}

std::string Hex(std::span<const uint8_t> bytes) { return BytesToHex(bytes); }

class DownloadRoomData : public ReaderTest {
 protected:
  // Each test starts with the card read under system code "12345678".
  DownloadRoomData() { ReadyCard(kIdentifier, "12345678"); }
};

TEST_F(DownloadRoomData, EntriesByteForByte) {
  // "01203" 0 | '1' 12 0F 01 | zeros | check: 30+31+32+30+33+31+0C+0F+01 = 143 -> 43
  EXPECT_EQ(Hex(MakeRoomEntry('1', 12, "1203", 14)), "303132303300" "310C0F01" "0000000000" "43");
  // Byte 9 reflects where a letter sits: 2 for a trailing letter, 1 for a leading one.
  EXPECT_EQ(MakeRoomEntry('1', 12, "1203A", 14)[9], 2) << "a suffix letter";
  EXPECT_EQ(MakeRoomEntry('1', 12, "B1203", 14)[9], 1);
  // With a length of 14 and no terminator, only the first six entry bytes are compared.
  const char unterminated[14] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3', '4'};
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(MakeRoomEntry(1, 1, unterminated, 14).data()), 6),
            "123456") << "a full field without terminator";
  // 1499 entries: 55 AA 05 DB 10, check 55+AA+05+DB+10 = 1EF -> EF
  EXPECT_EQ(Hex(TableHeader(1499)), "55AA05DB10" + std::string(20, '0') + "EF" + std::string(96, '0'));
  // 66+88+55+AA = 1ED -> ED
  EXPECT_EQ(Hex(WakePacket()), "668855AA000000ED" + std::string(184, '0'));
  // The date and time 2026-03-02 10:30:15 appear as the bytes 26 03 02 10 30 15.
  EXPECT_EQ(Hex(ClockRecord({0xB7, 0x91, 0xF3, 0xDD}, {2026, 3, 2, 10, 30, 15})),
            "B791F3DD260302103015060000" "02FCFF");
}

TEST_F(DownloadRoomData, MemoryDevicePath) {
  reader_.AttachMemoryDevice();
  // 1499 is the largest count accepted; 1500 is refused below.
  auto rooms = Rooms(1499);
  ASSERT_EQ(T5557_DownloadRoomData(1499, rooms.data()), T5557_OK);
  auto memory = reader_.MemoryDevice();
  EXPECT_EQ(Hex(std::span(memory).subspan(0x4000, 64)), Hex(TableHeader(1499)));
  auto last = MakeRoomEntry('1', 1498 / 40 + 1, "2498", 14);
  // Entry i lies at 0x4040 + 16 × i, so the last one, i = 1498, starts 23968 bytes in.
  EXPECT_EQ(Hex(std::span(memory).subspan(0x4040 + 16 * 1498, 16)), Hex(last));
  EXPECT_EQ(Hex(*reader_.DeviceRecord()), "B791F3DD260302103015060000" "02FCFF")
      << "system code and the local time";
  EXPECT_TRUE(reader_.Packets().empty());
  EXPECT_EQ(reader_.ToneCount(kToneSuccess), 1);

  struct Case {
    const char* operation;
    int injected;
    int expected;
  } failures[] = {
      {"SendDeviceRecord", 0, T5557_ERR_CARD},
      {"SendDeviceRecord", -7, T5557_ERR_CARD},
      {"WriteDeviceMemory", -6, -6},
  };
  // SendDeviceRecord failures become T5557_ERR_CARD whatever their code, while the
  // WriteDeviceMemory code -6 is passed through.
  for (const auto& f : failures) {
    SCOPED_TRACE(f.operation);
    reader_.InjectFailure(f.operation, f.injected);
    EXPECT_EQ(T5557_DownloadRoomData(2, rooms.data()), f.expected);
  }
  // None of the failed downloads sounded the success tone.
  EXPECT_EQ(reader_.ToneCount(kToneSuccess), 1);
}

TEST_F(DownloadRoomData, TooManyEntriesSendNothing) {
  reader_.AttachMemoryDevice();
  auto rooms = Rooms(1500);
  for (int32_t count : {1500, 0xFFFF, -1}) {
    SCOPED_TRACE(count);
    // All three counts are refused before anything is sent, so no device record exists.
    EXPECT_EQ(T5557_DownloadRoomData(count, rooms.data()), T5557_ERR_ARGUMENT);
  }
  EXPECT_FALSE(reader_.DeviceRecord().has_value());
  EXPECT_EQ(T5557_DownloadRoomData(1, nullptr), T5557_ERR_ARGUMENT);
  // A count of 0 needs no rooms, so a null pointer is accepted.
  EXPECT_EQ(T5557_DownloadRoomData(0, nullptr), T5557_OK);
}

TEST_F(DownloadRoomData, PacketPath) {
  struct Case {
    size_t entries;
    std::vector<int> tablePackets;
  } cases[] = {{0, {}}, {4, {1}}, {5, {1, 2}}, {1016, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    reader_.ClearPackets();
    auto rooms = Rooms(c.entries);
    ASSERT_EQ(T5557_DownloadRoomData(static_cast<int32_t>(c.entries), rooms.data()), T5557_OK);
    auto packets = reader_.Packets();
    // Two fixed packets plus the entries in 64-byte packets, rounded up: 4 entries fill exactly
    // one packet, 5 need two, and 1016 need 254.
    ASSERT_EQ(packets.size(), 2 + (c.entries * 16 + 63) / 64);
    EXPECT_EQ(packets[0].number, 0xFF);
    EXPECT_EQ(Hex(packets[0].bytes), Hex(WakePacket()));
    EXPECT_EQ(packets[1].number, 0);
    EXPECT_EQ(Hex(packets[1].bytes), Hex(TableHeader(c.entries)));
    // Table packets are numbered from 1, after the wake packet 0xFF and the header packet 0.
    for (size_t i = 2; i < packets.size(); ++i) EXPECT_EQ(packets[i].number, static_cast<int>(i - 1));
    if (c.entries == 5) {
      // The fifth room (index 4, "1004") is the only entry in the second table packet, and the
      // remaining 48 bytes are zero.
      EXPECT_EQ(Hex(std::span(packets[3].bytes).first(16)), Hex(MakeRoomEntry('1', 1, "1004", 14)));
      EXPECT_EQ(Hex(std::span(packets[3].bytes).subspan(16)), std::string(96, '0')) << "padded";
    }
  }
  // The time card set the device clock from the local time.
  char info[T5557_INFO_SIZE];
  // With 0 the information comes from reading the card on the reader, which the packet path
  // overwrote with a time card.
  ASSERT_EQ(T5557_GetCardInformation(info, 0, 0, nullptr), T5557_OK);
  EXPECT_STREQ(info + T5557_INFO_START, "2026-03-02 10:30:15");
}

// 1017 entries need 16272 bytes, which is 255 packets of 64 bytes, one more than allowed, so
// nothing is sent.
TEST_F(DownloadRoomData, PacketPathTakesAtMost254TablePackets) {
  auto rooms = Rooms(1017);
  EXPECT_EQ(T5557_DownloadRoomData(1017, rooms.data()), T5557_ERR_ARGUMENT);
  EXPECT_TRUE(reader_.Packets().empty());
}

TEST_F(DownloadRoomData, RefusedPacketsAreTriedTwentyTimes) {
  auto rooms = Rooms(5);
  reader_.RefusePackets(19);
  ASSERT_EQ(T5557_DownloadRoomData(5, rooms.data()), T5557_OK);
  // 19 refusals fit within twenty tries, so every packet is still delivered and kept once.
  EXPECT_EQ(reader_.Packets().size(), 4u) << "each packet kept once";
  EXPECT_EQ(pauses_, 1 + 19) << "one after the time card, one after each refusal";

  reader_.ClearPackets();
  reader_.RefusePackets(20);
  // With twenty refusals the tries run out and no packet is kept.
  EXPECT_EQ(T5557_DownloadRoomData(5, rooms.data()), T5557_ERR_CARD);
  EXPECT_TRUE(reader_.Packets().empty());

  reader_.ClearPackets();
  // With no card the time card cannot be written, and the download stops before the first packet.
  reader_.RemoveCard();
  EXPECT_EQ(T5557_DownloadRoomData(5, rooms.data()), T5557_ERR_CARD) << "the time card failed";
  EXPECT_TRUE(reader_.Packets().empty());
}

}  // namespace
}  // namespace t5557
