#pragma once
// The room table a lock-programming device takes, and its two ways there: into the memory
// device with a clock record, or as numbered packets through the reader.
//
//   table entry (16 bytes)  room code (6), building, floor, 0x0F, 1 (2 with a room suffix),
//                           five zeros, check value of bytes 0-14
//   header (64 bytes)       55 AA, entry count (high byte first), 0x10, zeros, check value of
//                           bytes 0-14 in byte 15
//   clock record (16 bytes) system code (4), local time year-2000, month, day, hour, minute,
//                           second in BCD, 06 00 00 02 FC FF
//   wake packet             66 88 55 AA 00 00 00 and their check value, in 100 zeroed bytes
#include <array>
#include <cstdint>
#include <vector>

#include "t5557encoder/constants.h"
#include "t5557encoder/conversions.h"
#include "t5557encoder/reader.h"

namespace t5557 {

using RoomEntry = std::array<uint8_t, 16>;
inline constexpr size_t kRoomEntrySize = sizeof(RoomEntry);
inline constexpr size_t kTableHeaderSize = 64;
inline constexpr size_t kWakePacketSize = 100;
inline constexpr size_t kTablePacketSize = 64;

// Where the memory device keeps the header and the table.
inline constexpr size_t kDeviceTableHeader = 0x4000;
inline constexpr size_t kDeviceTable = 0x4040;

// The reader path numbers its packets: the wake packet, the header, then the table.
inline constexpr int kWakePacketNumber = 0xFF;
inline constexpr int kHeaderPacketNumber = 0;
// Packet numbers are 8-bit and 0xFF wakes the device, so tables go in packets 1 to 254.
inline constexpr size_t kMaxTablePackets = 254;
inline constexpr int kPacketTries = 20;


// `room` is read up to its terminator or `roomSize` bytes.
RoomEntry MakeRoomEntry(uint8_t building, uint8_t floor, const char* room, size_t roomSize);
std::array<uint8_t, kTableHeaderSize> TableHeader(size_t entryCount);
std::array<uint8_t, kDeviceRecordSize> ClockRecord(const Code& systemCode, const DateTime& local);
std::array<uint8_t, kWakePacketSize> WakePacket();
// The table cut in 64-byte packets, the last padded with zeros.
std::vector<std::array<uint8_t, kTablePacketSize>> TablePackets(const std::vector<RoomEntry>& table);

// Memory-device path: clock record, header and table. 1, -5 when the clock record is refused,
// or the device's failure code.
int SendToMemoryDevice(Reader& reader, const std::vector<RoomEntry>& table,
                       const Code& systemCode, const DateTime& local);

// Reader path (after the time card): wake packet, header, table; each packet tried up to 20
// times with a pause after each refusal. 1, or -5 when a packet is refused 20 times.
int SendAsPackets(Reader& reader, const std::vector<RoomEntry>& table);

}  // namespace t5557
