#include "t5557encoder/card_information.h"

#include <cstring>
#include <span>

#include "t5557encoder/conversions.h"
#include "t5557encoder/record_fields.h"
#include "t5557encoder/t5557encoder.h"

namespace t5557 {
namespace {

using Data = std::span<const uint8_t>;

// --- Field texts ---

// Date-only fields read as midnight.
std::string DateText(Data d, size_t at) { return BcdDateTimeText(d.subspan(at, 3)); }

// Guest start and end hold five fields, year to minute, and BcdDateTimeText fills the seconds with
// 00: bytes 24 05 01 13 45 give 2024-05-01 13:45:00.
std::string DateMinuteText(Data d, size_t at) {
  return BcdDateTimeText(d.subspan(at, kDateTimeFields));
}

// Two BCD bytes from `at` are read as hour and minute, so 0x08 0x30 gives 08:30:00.
std::string BcdTimeTextAt(Data d, size_t at) { return BcdTimeText(d[at], d[at + 1]); }

// Floor cards keep the first two periods as plain numbers with code bits on top.
std::string CodedTimeText(Data d, size_t at) { return TimeText({d[at] & 0x3F, d[at + 1] & 0x3F}); }

// Time fields sit T5557_INFO_TIME_STEP apart, so index 0 to 5 selects the first to the sixth time
// slot of the record.
void PutTime(char* record, int index, const std::string& text) {
  PutText(record, T5557_INFO_TIME1 + T5557_INFO_TIME_STEP * index, text);
}

void PutFloors(char* record, int first, int second) {
  PutInt16(record, T5557_INFO_FIRST_FLOOR, first);
  PutInt16(record, T5557_INFO_SECOND_FLOOR, second);
}

// Copies the six room code bytes D3-D8 as raw bytes, not converted to text.
void PutRoomCode(char* record, Data d) {
  std::memcpy(record + T5557_INFO_ROOM_CODE, &d[kRoomCodeData], 6);
}

// Staff cards: start date D8-D10 (zero as made), end date D11-D13.
void PutStaffDates(char* record, Data d) {
  PutText(record, T5557_INFO_START, DateText(d, kStaffStartData));
  PutText(record, T5557_INFO_END, DateText(d, kStaffEndData));
}

// --- Kinds ---

void FillGuest(char* record, Data d) {
  record[T5557_INFO_BUILDING] = static_cast<char>(d[kGuestBuilding]);
  PutRoomCode(record, d);
  PutText(record, T5557_INFO_START, DateMinuteText(d, kGuestStart));
  PutText(record, T5557_INFO_END, DateMinuteText(d, kGuestEnd));
  PutInt16(record, T5557_INFO_GUEST_FLAG7, d[kGuestFlags] >> 7 & 1);
  PutInt16(record, T5557_INFO_GUEST_FLAG6, d[kGuestFlags] >> 6 & 1);
}

// The first four times drop their top two bits, which carry system code bits, so 0x88 reads as
// hour 8; the last two times are BCD.
void FillFloor(char* record, Data d) {
  record[T5557_INFO_BUILDING] = static_cast<char>(d[3]);
  PutFloors(record, d[4], d[5]);
  PutStaffDates(record, d);
  PutTime(record, 0, CodedTimeText(d, 14));
  PutTime(record, 1, CodedTimeText(d, 16));
  PutTime(record, 2, CodedTimeText(d, 18));
  PutTime(record, 3, CodedTimeText(d, 20));
  PutTime(record, 4, BcdTimeTextAt(d, 22));
  PutTime(record, 5, BcdTimeTextAt(d, 24));
}

void FillBuilding(char* record, Data d) {
  record[T5557_INFO_BUILDING] = static_cast<char>(d[4]);
  PutStaffDates(record, d);
}

void FillInstall(char* record, Data d) {
  record[T5557_INFO_BUILDING] = static_cast<char>(d[9]);
  // An install card carries only one floor, D10, so it fills both floor fields.
  PutFloors(record, d[10], d[10]);
  PutRoomCode(record, d);
  // D12-D17 hold the install type's mask, shown as 12 hex digits.
  PutText(record, T5557_INFO_MASK, BytesToHex(d.subspan(12, 6)));
  PutInt16(record, T5557_INFO_LEVEL, d[20]);
}

void FillListedCard(char* record, Data d) {
  PutText(record, T5557_INFO_LISTED_CARD, BytesToHex(d.subspan(kListedCardData, 4)) + "00000000");
}

void FillTime(char* record, Data d) {
  PutText(record, T5557_INFO_START, BcdDateTimeText(d.subspan(kTimeCardData, 6)));
}

// D21 bit 7 is all floors and bit 6 is whole building, matching how CheckoutCardData sets them.
void FillCheckout(char* record, Data d) {
  record[T5557_INFO_BUILDING] = static_cast<char>(d[3]);
  PutFloors(record, d[4], d[5]);
  PutStaffDates(record, d);
  PutInt16(record, T5557_INFO_ALL_FLOORS, d[21] >> 7 & 1);
  PutInt16(record, T5557_INFO_WHOLE_BUILDING, d[21] >> 6 & 1);
}

void FillOffice(char* record, Data d) {
  PutRoomCode(record, d);
  PutText(record, T5557_INFO_START, DateText(d, 9));
  PutText(record, T5557_INFO_END, DateText(d, 12));
  PutTime(record, 0, BcdTimeTextAt(d, 15));
  PutTime(record, 1, BcdTimeTextAt(d, 17));
  PutTime(record, 2, BcdTimeTextAt(d, 19));
  // The fourth period is kept in D0-D1, which office cards leave free because their system code
  // sits in D22-D25.
  PutTime(record, 3, BcdTimeTextAt(d, 0));
  PutInt16(record, T5557_INFO_OFFICE_BYTE, d[21]);
}

}  // namespace

void FillInformationRecord(const CheckedCard& card, const char* cardNumber, char* record,
                           bool withServiceFields) {
  Data d = card.data;
  // Any D2 value outside the enum still converts and falls into the default branch.
  auto kind = static_cast<CardKind>(d[kKindData]);
  // strnlen caps the card number at 16 characters, so text with no terminator within that length
  // is cut there rather than read further.
  PutText(record, T5557_INFO_CARD_NUMBER, std::string_view(cardNumber, strnlen(cardNumber, 16)));
  PutInt16(record, T5557_INFO_KIND, d[kKindData]);
  switch (kind) {
    case CardKind::kGuest: FillGuest(record, d); break;
    case CardKind::kFloor: FillFloor(record, d); break;
    case CardKind::kBuilding: FillBuilding(record, d); break;
    case CardKind::kEmergency:
    case CardKind::kChief: PutStaffDates(record, d); break;
    case CardKind::kInstall: FillInstall(record, d); break;
    case CardKind::kLost:
    case CardKind::kUnLost: FillListedCard(record, d); break;
    case CardKind::kTime: FillTime(record, d); break;
    case CardKind::kCheckout: FillCheckout(record, d); break;
    case CardKind::kOffice: FillOffice(record, d); break;
    default: break;  // data, stop, update, manage and unknown kinds: number and kind only
  }
  // The service fields are the card's own system code in hex as stored and, for client cards only,
  // the code they carry in D3-D6.
  if (!withServiceFields) return;
  PutText(record, T5557_INFO_SYSTEM_CODE, BytesToHex(card.systemCode));
  if (kind == CardKind::kClient)
    PutText(record, T5557_INFO_CLIENT_CODE, BytesToHex(d.subspan(kClientCodeData, 4)));
}

}  // namespace t5557
