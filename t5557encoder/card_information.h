#pragma once
// The information record of a card: its decoded content, field by field, for each kind (the
// offsets are the T5557_INFO_* of the public header).
#include "t5557encoder/card_image.h"

namespace t5557 {

// Fills `record` (T5557_INFO_SIZE bytes, cleared) from a checked card and its card number
// text. With `withServiceFields`, also the card's system code text and a client card's code.
void FillInformationRecord(const CheckedCard& card, const char* cardNumber, char* record,
                           bool withServiceFields);

}  // namespace t5557
