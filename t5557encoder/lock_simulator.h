#pragma once
// A simulated lock, for tests and by hand: from a lock's settings and the doors it opened it
// builds the data card the lock would leave (see lock_data.h), ready to lay on the reader.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "t5557encoder/constants.h"
#include "t5557encoder/conversions.h"
#include "t5557encoder/lock_data.h"

namespace t5557 {

struct LockSettings {
  std::string room = "1203";  // room text, coded as on cards
  uint8_t building = '1';
  uint8_t floor = 12;
  uint8_t options = 0;  // bit 2: staff cards expire
  std::array<uint8_t, 6> matchMask = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  Code systemCode = kDefaultSystemCode;  // internal form, as cards carry it
  DateTime time{2026, 3, 2, 10, 0, 0};
  DateTime cutOff{2000, 1, 1, 0, 0, 0};
  uint16_t status = 0;      // bit 0 stopped (with status byte 0), bit 1 barred
  uint8_t statusByte = 1;
  uint16_t value = 0;
  Code lastCard{};
  std::vector<Code> listedCards;  // at most 22
  // With "V2.0" in both header copies the records follow the first copy from 0xC0 (running
  // over the second copy after six records); without it the lock writes its records from
  // 0x100 and the whole card is read.
  bool versionMark = true;
};

// The 16 384-byte data card image.
std::vector<uint8_t> LockDataCard(const LockSettings& settings,
                                  const std::vector<OpenDoorRecord>& events);

}  // namespace t5557
