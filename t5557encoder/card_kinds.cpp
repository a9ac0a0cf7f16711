/*
 * Builds the 26 data bytes of each card kind from the caller's arguments. Every builder starts
 * from Blank, which zeroes the bytes and sets D2, then fills its fields with the shared writers.
 * PutDate and PutDateTime store BCD after YearField has reduced the year, PutBcdTime stores hour
 * and minute, and PutRoom copies the bytes from RoomCode. Texts go through DateTimeOrZero and
 * TimeOrZero, so an empty text yields zero fields. A builder returns nothing as soon as a text
 * fails to parse or a year does not fit one BCD byte.
 */
#include "t5557encoder/card_kinds.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "t5557encoder/conversions.h"

namespace t5557 {
namespace {

// --- Data byte positions shared by several kinds ---

constexpr uint8_t kLetterL = 0x4C;
constexpr uint8_t kLetterM = 0x4D;
constexpr uint8_t kLetterN = 0x4E;

// All bytes start at zero except D2, so any field a kind does not set reads as zero.
CardData Blank(CardKind kind) {
  CardData data{};
  data[kKindData] = static_cast<uint8_t>(kind);
  return data;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// --- Parsing, with the empty text standing for zero fields ---

std::optional<DateTime> DateTimeOrZero(const char* text) {
  // An empty text means zero fields, not a parse error.
  if (*text == '\0') return DateTime{};
  return ParseDateTime(text);
}

std::optional<TimeOfDay> TimeOrZero(const char* text) {
  if (*text == '\0') return TimeOfDay{};
  return ParseTime(text);
}

// --- Field writers ---

// The stored year field: years from 2000 on lose 2000, earlier ones stay as written. A card
// holds 0 to 99 in one BCD byte; any other year would be stored as another year, or as a byte
// that is not BCD, so it is refused.
std::optional<int> YearField(int year) {
  // 2024 gives 24 and 99 stays 99, while 1999 and 2100 give 1999 and 100, which are both refused.
  int field = year >= 2000 ? year - 2000 : year;
  if (field < 0 || field > 99) return std::nullopt;
  return field;
}

void PutDate(CardData& data, size_t at, int yearField, const DateTime& value) {
  // Each field must be 0-99 for ToBcd to give valid BCD; for example, 12 becomes 0x12.
  data[at] = ToBcd(yearField);
  data[at + 1] = ToBcd(value.month);
  data[at + 2] = ToBcd(value.day);
}

void PutDateTime(CardData& data, size_t at, int yearField, const DateTime& value) {
  PutDate(data, at, yearField, value);
  data[at + 3] = ToBcd(value.hour);
  data[at + 4] = ToBcd(value.minute);
}

void PutBcdTime(CardData& data, size_t at, const TimeOfDay& value) {
  data[at] = ToBcd(value.hour);
  data[at + 1] = ToBcd(value.minute);
}

void PutRoom(CardData& data, const RoomCodeBytes& room) {
  std::copy(room.begin(), room.end(), data.begin() + kRoomCodeData);
}

// A date text into three bytes at `at`; false when it does not parse.
bool PutDateText(CardData& data, size_t at, const char* text) {
  auto value = DateTimeOrZero(text);
  // A parse failure and an out-of-range year are both refused, and the data bytes are left
  // unchanged.
  auto year = value ? YearField(value->year) : std::nullopt;
  if (!year) return false;
  PutDate(data, at, *year, *value);
  return true;
}

// The time texts parsed in order; nothing when one does not parse.
template <size_t N>
std::optional<std::array<TimeOfDay, N>> ParseTimes(const std::array<const char*, N>& texts) {
  std::array<TimeOfDay, N> times;
  for (size_t i = 0; i < N; ++i) {
    auto value = TimeOrZero(texts[i]);
    // Parsing stops at the first text that fails, and the texts after it are not looked at.
    if (!value) return std::nullopt;
    times[i] = *value;
  }
  return times;
}

// Four plain time fields (hour, minute, hour, minute) at `at`, each carrying two bits of
// `codeByte` in its top bits, highest bits first.
void PutTimesWithCodeBits(CardData& data, size_t at, const TimeOfDay& begin, const TimeOfDay& end,
                          uint8_t codeByte) {
  const int values[4] = {begin.hour, begin.minute, end.hour, end.minute};
  for (int i = 0; i < 4; ++i) {
    // Shifting by 2i brings bits 7-6, 5-4, 3-2 and 1-0 of codeByte to the top in turn. With
    // codeByte 0xB4 the four fields get 0x80, 0xC0, 0x40 and 0x00, so an hour of 8 in the first
    // field is stored as 0x88. Hours and minutes are plain binary and at most 59, so they fit
    // below bit 6, and the reading side gets them back with & 0x3F.
    uint8_t code_bits = static_cast<uint8_t>(codeByte << (2 * i)) & 0xC0;
    data[at + i] = static_cast<uint8_t>(values[i] | code_bits);
  }
}

std::optional<CardData> StaffCard(CardKind kind, uint8_t letter, const char* endDate) {
  CardData data = Blank(kind);
  // The letter goes in D3 and the end date in D11-D13; the start date in D8-D10 stays zero.
  data[kStaffMarkData] = letter;
  if (!PutDateText(data, kStaffEndData, endDate)) return std::nullopt;
  return data;
}

CardData CardWithFirstEightHexDigits(CardKind kind, const char* text) {
  CardData data = Blank(kind);
  // Missing digits and non-hex characters become zero, so a short text leaves the low bytes zero.
  HexToBytes(text, std::span(data).subspan(kListedCardData, 4));
  return data;
}

// --- Install types ---

struct InstallType {
  int16_t type;
  RoomCodeBytes mask;
  uint8_t level;
};

// Each entry gives the six mask bytes written to D12-D17, one for each room code byte, and the
// level written to D20, with its complement in D21.
constexpr InstallType kInstallTypes[] = {
    {1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, 0x0F},  // one room, suffix ignored
    {2, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0x0F},  // one room with its suffix
    {4, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00}, 0x0E},  // a floor
    {8, {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}, 0x0E},  // a building
};

constexpr int16_t kFloorInstall = 4;
constexpr int16_t kBuildingInstall = 8;
constexpr int16_t kBuildingSwitchOn = 5;

}  // namespace

RoomCodeBytes RoomCode(const char* room) {
  RoomCodeBytes code{};
  if (!IsDigit(room[0])) {
    // A text starting with a non-digit is copied as it stands, up to six bytes, and a shorter text
    // leaves the remaining bytes zero.
    for (size_t i = 0; i < code.size() && room[i] != '\0'; ++i) code[i] = static_cast<uint8_t>(room[i]);
  } else {
    long long number = 0;
    for (const char* p = room; IsDigit(*p); ++p)
      if (number < 100000000000LL) number = number * 10 + (*p - '0');
    char print[32];
    int length = std::snprintf(print, sizeof print, "%05lld", number);
    // Only the first six printed characters are kept, so 1234567 gives 123456, and 8 gives 00008
    // with byte 5 zero.
    std::copy_n(print, std::min<size_t>(length, code.size()), code.begin());
  }
  // Scans text positions 1 to 5 and stops at the end of the text; the first non-digit becomes the
  // suffix in byte 5. For 1203A, position 4 holds A, so the code is 01203A.
  for (size_t i = 1; i <= 5 && room[i - 1] != '\0' && room[i] != '\0'; ++i) {
    if (!IsDigit(room[i])) {
      code[5] = static_cast<uint8_t>(room[i]);
      break;
    }
  }
  return code;
}

std::optional<CardData> GuestCardData(uint8_t building, const char* room, const char* start,
                                      const char* end, uint8_t flags) {
  auto begin = DateTimeOrZero(start);
  auto until = DateTimeOrZero(end);
  if (!begin || !until) return std::nullopt;
  // Both years lose 2000 only together, decided by the start year.
  int century = begin->year >= 2000 ? 2000 : 0;
  // A start of 2024-05-01 and an end of 2024-05-03 give century 2000 and year fields 24 and 24. An
  // end in 1999 with a start in 2024 gives -1, which YearField refuses.
  auto begin_year = YearField(begin->year - century);
  auto until_year = YearField(until->year - century);
  if (!begin_year || !until_year) return std::nullopt;
  RoomCodeBytes code = RoomCode(room);
  CardData data = Blank(CardKind::kGuest);
  data[kGuestFlags] = flags;
  PutRoom(data, code);
  // Building 0 falls back to the first room code byte, and a '0' there becomes '1', so room 1203
  // with building 0 gets building '1'.
  uint8_t building_char = building != 0 ? building : code[0];
  data[kGuestBuilding] = building_char == '0' ? '1' : building_char;
  PutDateTime(data, kGuestStart, *begin_year, *begin);
  PutDateTime(data, kGuestEnd, *until_year, *until);
  return data;
}

std::optional<CardData> FloorCardData(const Code& code, uint8_t building, uint8_t firstFloor,
                                      uint8_t lastFloor, const std::array<const char*, 6>& times,
                                      const char* endDate) {
  // All six times are parsed before the end date is written, and the card is refused if either
  // step fails.
  auto periods = ParseTimes(times);
  CardData data = Blank(CardKind::kFloor);
  if (!periods || !PutDateText(data, kStaffEndData, endDate)) return std::nullopt;
  // Floor cards hold code bytes 2 and 3 in D0-D1, because D22-D25 carry the third period here.
  data[0] = code[2];
  data[1] = code[3];
  data[3] = building;
  data[4] = firstFloor;
  data[5] = lastFloor;
  // The first period's begin and end take code byte 0 over D14-D17, the second period's take code
  // byte 1 over D18-D21, and the third period is plain BCD in D22-D25.
  PutTimesWithCodeBits(data, 14, (*periods)[0], (*periods)[1], code[0]);
  PutTimesWithCodeBits(data, 18, (*periods)[2], (*periods)[3], code[1]);
  PutBcdTime(data, 22, (*periods)[4]);
  PutBcdTime(data, 24, (*periods)[5]);
  return data;
}

std::optional<CardData> BuildingCardData(uint8_t building, const char* endDate) {
  // Building cards use the same letter as chief cards; D4 then takes the building and D5 is set to
  // 1.
  auto data = StaffCard(CardKind::kBuilding, kLetterL, endDate);
  if (!data) return std::nullopt;
  (*data)[4] = building;
  (*data)[5] = 1;
  return data;
}

std::optional<CardData> EmergencyCardData(const char* endDate) {
  return StaffCard(CardKind::kEmergency, kLetterM, endDate);
}

std::optional<CardData> ChiefCardData(const char* endDate) {
  return StaffCard(CardKind::kChief, kLetterL, endDate);
}

std::optional<CardData> InstallCardData(uint8_t building, uint8_t floor, const char* room,
                                        int16_t installType, int16_t buildingSwitch) {
  auto type = std::find_if(std::begin(kInstallTypes), std::end(kInstallTypes),
                           [&](const InstallType& t) { return t.type == installType; });
  if (type == std::end(kInstallTypes)) return std::nullopt;

  RoomCodeBytes code = RoomCode(room);
  // Floor installs replace room code bytes 0-4 with 0, the floor in two digits, and 00, so floor 7
  // gives 00700; suffix byte 5 is kept.
  if (installType == kFloorInstall) {
    char floor_digits[8];
    std::snprintf(floor_digits, sizeof floor_digits, "%02d", floor);
    code[0] = '0';
    code[1] = static_cast<uint8_t>(floor_digits[0]);
    code[2] = static_cast<uint8_t>(floor_digits[1]);
    code[3] = '0';
    code[4] = '0';
  } else if (installType == kBuildingInstall) {
    // Building installs set all five digits to 0 and the floor to zero, leaving only the suffix
    // byte from the room text.
    std::fill_n(code.begin(), 5, static_cast<uint8_t>('0'));
    floor = 0;
  }
  bool by_building = installType == kFloorInstall || installType == kBuildingInstall;
  // Switch 5 writes the raw building byte over room code byte 0, and it does so only for floor and
  // building installs.
  if (by_building && buildingSwitch == kBuildingSwitchOn) code[0] = building;

  CardData data = Blank(CardKind::kInstall);
  PutRoom(data, code);
  data[9] = building;
  data[10] = floor;
  std::copy(type->mask.begin(), type->mask.end(), data.begin() + 12);
  data[20] = type->level;
  // D21 holds the complement of the level, so level 0x0F gives 0xF0 and level 0x0E gives 0xF1.
  data[21] = static_cast<uint8_t>(~type->level);
  return data;
}

CardData LostCardData(const char* cardNumber) {
  return CardWithFirstEightHexDigits(CardKind::kLost, cardNumber);
}

CardData UnLostCardData(const char* cardNumber) {
  return CardWithFirstEightHexDigits(CardKind::kUnLost, cardNumber);
}

std::optional<CardData> TimeCardData(const char* dateTime) {
  auto value = DateTimeOrZero(dateTime);
  auto year = value ? YearField(value->year) : std::nullopt;
  if (!year) return std::nullopt;
  CardData data = Blank(CardKind::kTime);
  PutDateTime(data, kTimeCardData, *year, *value);
  // The second goes right after the minute, so a time card fills D3-D8.
  data[kTimeCardData + kDateTimeFields] = ToBcd(value->second);
  return data;
}

CardData DataCardData() {
  CardData data = Blank(CardKind::kData);
  data[kStaffMarkData] = kLetterN;
  return data;
}

CardData StopCardData() {
  CardData data = Blank(CardKind::kStop);
  data[kStaffMarkData] = kLetterL;
  return data;
}

CardData UpdateCardData() { return Blank(CardKind::kUpdate); }

CardData ManageCardData() { return Blank(CardKind::kManage); }

std::optional<CardData> CheckoutCardData(uint8_t building, uint8_t firstFloor, uint8_t lastFloor,
                                         bool allFloors, bool wholeBuilding, const char* endDate) {
  CardData data = Blank(CardKind::kCheckout);
  if (!PutDateText(data, kStaffEndData, endDate)) return std::nullopt;
  data[3] = building;
  data[4] = firstFloor;
  data[5] = lastFloor;
  // Setting both allFloors and wholeBuilding gives 0xC0; FillInformationRecord reads these same
  // two bits back.
  data[21] = static_cast<uint8_t>((allFloors ? 0x80 : 0) | (wholeBuilding ? 0x40 : 0));
  return data;
}

std::optional<CardData> OfficeCardData(const char* room, const char* startDate, const char* endDate,
                                       const std::array<const char*, 4>& times, uint8_t officeByte) {
  auto periods = ParseTimes(times);
  CardData data = Blank(CardKind::kOffice);
  if (!periods || !PutDateText(data, 9, startDate) || !PutDateText(data, 12, endDate))
    return std::nullopt;
  // The fourth time goes into D0-D1. The room takes D3-D8, the dates D9-D14, the other three times
  // D15-D20, and officeByte D21.
  PutBcdTime(data, 0, (*periods)[3]);
  PutRoom(data, RoomCode(room));
  PutBcdTime(data, 15, (*periods)[0]);
  PutBcdTime(data, 17, (*periods)[1]);
  PutBcdTime(data, 19, (*periods)[2]);
  data[21] = officeByte;
  return data;
}

CardData ClientCardData(const char* systemCode) {
  // D3-D6 hold the code bytes as typed, without the XOR with kSystemCodeMask.
  return CardWithFirstEightHexDigits(CardKind::kClient, systemCode);
}

}  // namespace t5557
