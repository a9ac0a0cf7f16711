#pragma once
// The library's process-wide state. The exports are called from one thread at a time, so it is
// kept without locks.
#include <array>
#include <cstdint>

#include "t5557encoder/card_image.h"
#include "t5557encoder/constants.h"

namespace t5557 {

struct LibraryState {
  // The hotel's system code in internal (masked) form.
  Code systemCode = kDefaultSystemCode;

  // What the last card read left; every card write starts from it.
  CardImage lastImage{};     // raw, as read
  CardImage decodedImage{};  // unscrambled
  std::array<char, 17> cardNumber{};
  Code writePassword{};      // block 7 as read
  bool plainWrite = false;   // the card takes the plain block write
};

LibraryState& State();

}  // namespace t5557
