#pragma once
// Reading and writing the card on the reader, through the library's last-read state: every
// write goes to the card read last, with its identifier and password.
#include "t5557encoder/card_image.h"
#include "t5557encoder/reader.h"

namespace t5557 {

// Reads the card: live from the reader (keeping a copy in the named-data store under
// "CardData"), or with `stored` from that copy without touching a card. Fills the last-read
// state and `decoded` with the unscrambled image. 1; -5 when the reader fails; -3 for an
// identifier of zero (the state is then left as it was).
int CardRead(Reader& reader, CardImage& decoded, bool stored);

// Writes `data` (its kind in D2) to the card read last, under the library's system code, and
// copies that card's number text (17 bytes) to `cardNumber` unless it is null. Reads the
// identifier of the card on the reader first and writes nothing unless it is the card read
// last. 1; -5 with the alarm tone when that card is gone or another, or when the reader
// refuses the write. The last-read state stays as it was, so the same write can be repeated.
int CardWrite(Reader& reader, char* cardNumber, const CardData& data);

}  // namespace t5557
