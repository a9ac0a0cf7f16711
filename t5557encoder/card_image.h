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

// Data bytes (index into D0-D25) that several kinds, and both the writing and the reading
// side, share.
inline constexpr size_t kKindData = 2;          // D2 the card kind
inline constexpr size_t kRoomCodeData = 3;      // D3-D8 room code: guest, install, office
inline constexpr size_t kStaffStartData = 8;    // D8-D10 start date of staff cards (zero as made)
inline constexpr size_t kStaffEndData = 11;     // D11-D13 end date of staff cards
inline constexpr size_t kListedCardData = 3;    // D3-D6 card identifier: lost, un-lost
inline constexpr size_t kClientCodeData = 3;    // D3-D6 system code carried by a client card
inline constexpr size_t kStaffMarkData = 3;     // D3 letter of building, emergency, chief, data, stop
inline constexpr size_t kTimeCardData = 3;      // D3-D8 year - 2000 to second of a time card

// The guest card's data bytes.
inline constexpr size_t kGuestFlags = 0;     // D0 flags; bits 7 and 6 are reported on reading
inline constexpr size_t kGuestBuilding = 9;  // D9 building character
inline constexpr size_t kGuestStart = 10;    // D10-D14 year - 2000, month, day, hour, minute
inline constexpr size_t kGuestEnd = 15;      // D15-D19 likewise
inline constexpr size_t kDateTimeFields = 5;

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

// A client card's content: its own key follows from its code field and the factory pair,
// whatever the library's code is. The 4 code bytes it carries (D3-D6, unmasked), or nothing
// when the code field or the check byte does not match.
std::optional<Code> DecodeClientCard(const CardImage& decoded);

// The system code as the hotel types it (8 hex digits) and in the library's internal form:
// each byte XOR-ed with kSystemCodeMask. Each is the other's inverse.
Code InternalSystemCode(const char* hexDigits);
std::string SystemCodeDigits(const Code& internal);

// The card number text of an identifier: 8 hex digits and "00000000".
std::string CardNumberText(const Code& identifier);

}  // namespace t5557
