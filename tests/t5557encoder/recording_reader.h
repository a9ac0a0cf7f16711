/*
 * An in-memory Reader that logs every call the library makes and decides success from its public
 * fields. Tests set card, dataCard, memoryDevice and refuseWrites before a call, then compare
 * calls. Each override appends one line through Log and returns kReaderDone or kReaderFailed. Card
 * writes go into card->blocks through Write, so a later ReadCard in mode 0 returns the written
 * bytes.
 */
#pragma once
// A reader for tests that keeps everything in memory and logs every call the library makes, as
// "Operation arguments" lines. It shares nothing with the emulated reader: a library that works
// on it needs no other reader operation than the interface's.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "t5557encoder/reader.h"

namespace t5557 {

class RecordingReader final : public Reader {
 public:
  struct Card {
    Block identifier{};
    // Block b starts at byte 4 × (b − 1), so block 7 fills bytes 24 to 27.
    std::array<uint8_t, 28> blocks{};  // blocks 1 to 7
  };

  // What lies on the reader; tests set these directly.
  std::optional<Card> card;
  std::vector<uint8_t> dataCard;  // empty: no data card
  bool memoryDevice = false;
  bool refuseWrites = false;

  std::vector<std::string> calls;

  // Only port 1 opens, but every port is logged.
  int OpenPort(int port) override { return Log("OpenPort " + std::to_string(port), port == 1); }
  int ClosePort() override { return Log("ClosePort", true); }
  int Beep(int tone) override { return Log("Beep " + std::to_string(tone), true); }
  // Copies the name into all but the last byte of the caller's buffer.
  int ReadVersion(std::span<char> buffer) override {
    std::strncpy(buffer.data(), "recording reader", buffer.size() - 1);
    return Log("ReadVersion", true);
  }
  int EndCardOperation() override { return Log("EndCardOperation", true); }
  int PrepareRead() override { return Log("PrepareRead", true); }
  // Mode 1 puts the 4 identifier bytes at offsets 4 to 7, and mode 0 copies all 28 block bytes.
  // With no card nothing is copied and the call fails. Any other mode succeeds whenever a card is
  // present but copies nothing.
  int ReadCard(std::span<uint8_t> buffer, int mode) override {
    bool done = card.has_value();
    if (done && mode == 1) std::memcpy(buffer.data() + 4, card->identifier.data(), 4);
    if (done && mode == 0) std::memcpy(buffer.data(), card->blocks.data(), card->blocks.size());
    return Log("ReadCard " + std::to_string(mode), done);
  }
  int WriteBlocks(std::span<const uint8_t> data, int first, int count) override {
    return Log("WriteBlocks " + Range(first, count), Write(data, first, count));
  }
  int WriteBlocksWithPassword(std::span<const uint8_t> data, int first, int count,
                              const Block&) override {
    return Log("WriteBlocksWithPassword " + Range(first, count), Write(data, first, count));
  }
  int ReadDataCard(size_t address, std::span<uint8_t> buffer) override {
    // Succeeds only if the whole range lies inside dataCard, so an empty image fails every nonzero
    // read; "0xB0+16" needs at least 0xC0 bytes.
    bool done = address + buffer.size() <= dataCard.size();
    if (done) std::memcpy(buffer.data(), dataCard.data() + address, buffer.size());
    return Log("ReadDataCard " + Range(address, buffer.size()), done);
  }
  int ReadCoprocessor(size_t address, std::span<uint8_t> buffer) override {
    return Log("ReadCoprocessor " + Range(address, buffer.size()), true);
  }
  int WriteCoprocessor(size_t address, std::span<const uint8_t> bytes) override {
    return Log("WriteCoprocessor " + Range(address, bytes.size()), true);
  }
  int SendPacket(int number, std::span<const uint8_t>) override {
    return Log("SendPacket " + std::to_string(number), true);
  }
  // The memory device operations succeed only while memoryDevice is set and fill no buffers.
  int ProbeMemoryDevice(std::span<uint8_t>) override {
    return Log("ProbeMemoryDevice", memoryDevice);
  }
  int SendDeviceRecord(std::span<const uint8_t, kDeviceRecordSize>) override {
    return Log("SendDeviceRecord", memoryDevice);
  }
  int ReadDeviceMemory(size_t address, std::span<uint8_t> buffer) override {
    return Log("ReadDeviceMemory " + Range(address, buffer.size()), memoryDevice);
  }
  int WriteDeviceMemory(size_t address, std::span<const uint8_t> bytes) override {
    return Log("WriteDeviceMemory " + Range(address, bytes.size()), memoryDevice);
  }

 private:
  int Log(std::string call, bool done) {
    calls.push_back(std::move(call));
    return done ? kReaderDone : kReaderFailed;
  }

  // "0xB0+16": where and how much.
  static std::string Range(size_t first, size_t count) {
    char text[40];
    // The address is printed in uppercase hex and the count in decimal.
    std::snprintf(text, sizeof text, "0x%zX+%zu", first, count);
    return text;
  }
  // Chosen for block writes, whose first and count are int: "1+7" in decimal.
  static std::string Range(int first, int count) {
    return std::to_string(first) + "+" + std::to_string(count);
  }

  bool Write(std::span<const uint8_t> data, int first, int count) {
    // Valid ranges end by block 7: first 1 with count 7 gives 8 and is allowed, while first 2 with
    // count 7 gives 9 and is refused.
    if (!card || refuseWrites || first < 1 || first + count > 8) return false;
    std::memcpy(card->blocks.data() + 4 * (first - 1), data.data(), 4 * count);
    return true;
  }
};

}  // namespace t5557
