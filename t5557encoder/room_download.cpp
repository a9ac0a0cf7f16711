/*
 * Builds the room table, its header, the clock record and the wake packet, and sends them by one
 * of two paths. SendToMemoryDevice probes the device, sends the clock record, pauses, then writes
 * the header at 0x4000 and the packed entries at 0x4040. SendAsPackets sends the wake packet, the
 * header as packet 0 and the table in 64-byte packets numbered from 1. Each packet goes through
 * SendWithRetries. Both paths pack the entries in table order with TableBytes.
 */
#include "t5557encoder/room_download.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "t5557encoder/card_kinds.h"
#include "t5557encoder/library_state.h"
#include "t5557encoder/t5557encoder.h"

namespace t5557 {
namespace {


constexpr auto kDeviceRecordPause = std::chrono::milliseconds(50);
constexpr auto kRetryPause = std::chrono::milliseconds(5);

// Pauses only between attempts, not after the last one. Any refusal, whatever the reader's code,
// ends as T5557_ERR_CARD.
int SendWithRetries(Reader& reader, int number, std::span<const uint8_t> bytes) {
  for (int attempt = 1; attempt <= kPacketTries; ++attempt) {
    if (reader.SendPacket(number, bytes) == kReaderDone) return kReaderDone;
    if (attempt < kPacketTries) Pause(kRetryPause);
  }
  return T5557_ERR_CARD;
}

std::vector<uint8_t> TableBytes(const std::vector<RoomEntry>& table) {
  std::vector<uint8_t> bytes;
  for (const RoomEntry& entry : table) bytes.insert(bytes.end(), entry.begin(), entry.end());
  return bytes;
}

}  // namespace

RoomEntry MakeRoomEntry(uint8_t building, uint8_t floor, const char* room, size_t roomSize) {
  // The caller's field need not be terminated.
  std::vector<char> text(room, room + strnlen(room, roomSize));
  text.push_back('\0');
  RoomCodeBytes code = RoomCode(text.data());
  RoomEntry entry{};
  std::copy(code.begin(), code.end(), entry.begin());
  entry[6] = building;
  entry[7] = floor;
  entry[8] = 0x0F;
  // The type byte is 2 when the sixth room code byte is non-zero, else 1.
  entry[9] = code[5] != 0 ? 2 : 1;
  // The check covers bytes 0-14, with bytes 10-14 still zero.
  entry[15] = CheckValue(std::span(entry).first(15));
  return entry;
}

std::array<uint8_t, kTableHeaderSize> TableHeader(size_t entryCount) {
  std::array<uint8_t, kTableHeaderSize> header{};
  header[0] = 0x55;
  header[1] = 0xAA;
  // The count goes high byte first: 300 entries give 0x01, 0x2C.
  header[2] = static_cast<uint8_t>(entryCount >> 8);
  header[3] = static_cast<uint8_t>(entryCount);
  header[4] = 0x10;
  header[15] = CheckValue(std::span(header).first(15));
  return header;
}

std::array<uint8_t, kDeviceRecordSize> ClockRecord(const Code& systemCode, const DateTime& local) {
  std::array<uint8_t, kDeviceRecordSize> record = {
      systemCode[0],           systemCode[1],       systemCode[2],     systemCode[3],
      ToBcd(local.year - 2000), ToBcd(local.month), ToBcd(local.day),  ToBcd(local.hour),
      ToBcd(local.minute),     ToBcd(local.second), 6, 0, 0, 2, 0xFC, 0xFF};
  return record;
}

std::array<uint8_t, kWakePacketSize> WakePacket() {
  std::array<uint8_t, kWakePacketSize> packet{0x66, 0x88, 0x55, 0xAA, 0, 0, 0};
  // The check covers the seven leading bytes; bytes 8 to 99 stay zero.
  packet[7] = CheckValue(std::span(packet).first(7));
  return packet;
}

std::vector<std::array<uint8_t, kTablePacketSize>> TablePackets(const std::vector<RoomEntry>& table) {
  std::vector<uint8_t> bytes = TableBytes(table);
  // Rounds up: 5 entries are 80 bytes, giving 2 packets, the second holding 16 bytes then zeros.
  // An empty table gives no packets.
  std::vector<std::array<uint8_t, kTablePacketSize>> packets((bytes.size() + kTablePacketSize - 1) /
                                                             kTablePacketSize);
  for (size_t i = 0; i < packets.size(); ++i) {
    packets[i] = {};
    size_t from = i * kTablePacketSize;
    std::copy(bytes.begin() + from, bytes.begin() + std::min(bytes.size(), from + kTablePacketSize),
              packets[i].begin());
  }
  return packets;
}

int SendToMemoryDevice(Reader& reader, const std::vector<RoomEntry>& table,
                       const Code& systemCode, const DateTime& local) {
  std::array<uint8_t, 8> identity{};
  // A failed probe passes on the device's own code; the identity bytes are not used afterwards.
  if (int result = reader.ProbeMemoryDevice(identity); result != kReaderDone) return result;
  // A refused clock record gives -5 rather than the reader's code.
  if (reader.SendDeviceRecord(ClockRecord(systemCode, local)) != kReaderDone) return T5557_ERR_CARD;
  Pause(kDeviceRecordPause);
  if (int result = reader.WriteDeviceMemory(kDeviceTableHeader, TableHeader(table.size()));
      result != kReaderDone)
    return result;
  return reader.WriteDeviceMemory(kDeviceTable, TableBytes(table));
}

int SendAsPackets(Reader& reader, const std::vector<RoomEntry>& table) {
  if (SendWithRetries(reader, kWakePacketNumber, WakePacket()) != kReaderDone) return T5557_ERR_CARD;
  if (SendWithRetries(reader, kHeaderPacketNumber, TableHeader(table.size())) != kReaderDone)
    return T5557_ERR_CARD;
  auto packets = TablePackets(table);
  // Table packets are numbered from 1 because 0 carries the header. The first refusal stops the
  // send, leaving the earlier packets already sent.
  for (size_t i = 0; i < packets.size(); ++i)
    if (SendWithRetries(reader, static_cast<int>(i + 1), packets[i]) != kReaderDone) return T5557_ERR_CARD;
  return kReaderDone;
}

}  // namespace t5557
