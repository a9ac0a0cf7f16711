#pragma once
// The library's process-wide state. The exports are called from one thread at a time, so it is
// kept without locks.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "t5557encoder/card_image.h"
#include "t5557encoder/constants.h"
#include "t5557encoder/conversions.h"
#include "t5557encoder/reader.h"

namespace t5557 {

// The clock and the pause the library relies on; tests replace them so that nothing waits and
// every date is known.
struct KernelServices {
  std::function<void(std::chrono::milliseconds)> pause;
  std::function<DateTime()> localTime;
};
KernelServices SystemKernelServices();

struct LibraryState {
  // The hotel's system code in internal (masked) form.
  Code systemCode = kDefaultSystemCode;

  // What the last card read left; every card write starts from it.
  CardImage lastImage{};     // raw, as read
  CardImage decodedImage{};  // unscrambled
  std::array<char, 17> cardNumber{};
  Code writePassword{};      // block 7 as read
  bool plainWrite = false;   // the card takes the plain block write

  // The last lock data card read, its used length and the next open-door record.
  std::array<uint8_t, kDataCardSize> dataCard{};
  uint16_t dataCardLength = 0;
  uint16_t recordCursor = 0;

  KernelServices kernel = SystemKernelServices();

  // The reader the library drives; empty until first used (see LibraryReader).
  std::shared_ptr<Reader> reader;
};

LibraryState& State();

// The reader of the library state, the only way the library reaches a reader: the one set in
// the state, else, from the first use on, the emulated reader on ReaderFolder().
Reader& LibraryReader();

// Pauses through the state's kernel services.
void Pause(std::chrono::milliseconds duration);

}  // namespace t5557
