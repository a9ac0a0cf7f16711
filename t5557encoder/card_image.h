#pragma once
// The 32-byte card image every card kind shares, and its protection.
//
//   image bytes 0-3    card identifier (from the reader; never written)
//   image bytes 4-31   blocks 1 to 7, scrambled; unscrambled they hold:
//     4-29             the 26 data bytes D0-D25 (D2 the card kind, D22-D25 the system code,
//                      except on floor cards, which keep code bytes 2 and 3 in D0 and D1)
//     30               check byte 1: complement of the 8-bit sum of bytes 0-29
//     31               check byte 2: complement of the 8-bit sum of bytes 0-30 after the code XOR
//
// Protection, in writing order: bytes 7-31 are XOR-ed with the system code cyclically (byte 7+j
// with code byte j mod 4); then each byte k from 6 on is XOR-ed with byte (k-6) mod 6 (the
// identifier and D0, D1); then bytes 4-31 with the fixed card table.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "t5557encoder/constants.h"

namespace t5557 {

using CardImage = std::array<uint8_t, 32>;
using CardData = std::array<uint8_t, 26>;  // D0 to D25

// Where the data bytes start in the image, and the image bytes of D2 and the code field.
inline constexpr size_t kDataStart = 4;
inline constexpr size_t kKindByte = 6;
inline constexpr size_t kCodeField = 26;
inline constexpr size_t kPasswordField = 28;

// The card kinds (D2).
enum class CardKind : uint8_t {
  kClient = 0,
  kGuest = 1,
  kFloor = 2,
  kBuilding = 3,
  kEmergency = 4,
  kChief = 5,
  kInstall = 6,
  kLost = 7,
  kUnLost = 8,
  kTime = 9,
  kData = 10,
  kStop = 12,
  kUpdate = 13,
  kCheckout = 14,
  kOffice = 15,
  kManage = 16,
};

// The image to write for `data` (its kind in D2) on the card `identifier`, under `code`.
// Floor cards take code bytes 2 and 3 into D0 and D1; every other kind takes the code into
// D22-D25.
CardImage EncodeImage(const Code& identifier, const CardData& data, const Code& code);

// Undoes the scrambling of a raw image (the table and the byte chaining); the code XOR stays.
CardImage Unscramble(const CardImage& raw);

// The content of a card that belongs to this system.
struct CheckedCard {
  Code systemCode;  // the card's code: bytes 0 and 1 ours, bytes 2 and 3 the card's own
  CardData data;    // D0 to D25, the code XOR undone
};

// Checks an unscrambled image against the library's `ownCode`: only code bytes 0 and 1 must
// match, so cards made with the factory pair in bytes 2 and 3 decode on every reader of the
// system. Nothing when the code field or the check byte does not match.
std::optional<CheckedCard> CheckSystemCode(const CardImage& decoded, const Code& ownCode);

// The card number text of an identifier: 8 hex digits and "00000000".
std::string CardNumberText(const Code& identifier);

}  // namespace t5557
