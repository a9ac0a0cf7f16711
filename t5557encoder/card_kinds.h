#pragma once
// The data bytes D0 to D25 of each card kind, built from the caller's arguments. D2 holds the
// kind; bytes not named are zero; the card write adds the system code (D22-D25, or D0 and D1
// on floor cards).
//
// Shared field encodings:
//   date       year - 2000, month, day in BCD (a two-digit year is stored as written)
//   date-time  a date, then hour and minute (and, on time cards, second) in BCD
//   room code  six bytes from the room text, see RoomCode
//
// Texts must not be null. Date and time texts follow ParseDateTime and ParseTime; an empty text
// gives zero fields. A builder gives nothing for a text that does not parse, or for an argument
// out of range.
#include <array>
#include <cstdint>
#include <optional>

#include "t5557encoder/card_image.h"

namespace t5557 {

using RoomCodeBytes = std::array<uint8_t, 6>;

// Room code of a room text:
//  - text not starting with a digit: its first six bytes as they stand ("B1203" -> "B1203" 00);
//  - else its leading number printed with at least five digits, first six bytes
//    ("1203" -> "01203" 00, "8" -> "00008" 00);
//  - then the first non-digit among text positions 1 to 5 replaces byte 5 ("1203A" -> "01203A").
RoomCodeBytes RoomCode(const char* room);

// Guest card. building 0 takes room code byte 0; the digit 0 becomes the digit 1. The years
// lose 2000 only when the start year is 2000 or later.
std::optional<CardData> GuestCardData(uint8_t building, const char* room, const char* start,
                                      const char* end, uint8_t flags);

// Floor card: floors, three periods of the day (six time texts, begin and end of each), end
// date. `code` is the library's system code; its bytes 0 and 1 are spread over the times of
// the first two periods, two bits in the top of each byte.
std::optional<CardData> FloorCardData(const Code& code, uint8_t building, uint8_t firstFloor,
                                      uint8_t lastFloor, const std::array<const char*, 6>& times,
                                      const char* endDate);

std::optional<CardData> BuildingCardData(uint8_t building, const char* endDate);
std::optional<CardData> EmergencyCardData(const char* endDate);
std::optional<CardData> ChiefCardData(const char* endDate);

// Install card; installType 1 (room), 2 (room with suffix), 4 (floor) or 8 (building), nothing
// for any other type. buildingSwitch 5 writes the building into room code byte 0 for 4 and 8.
std::optional<CardData> InstallCardData(uint8_t building, uint8_t floor, const char* room,
                                        int16_t installType, int16_t buildingSwitch);

// Lost and un-lost cards: the first 8 hex digits of a card number text.
CardData LostCardData(const char* cardNumber);
CardData UnLostCardData(const char* cardNumber);

// Time card: the date-time with its seconds.
std::optional<CardData> TimeCardData(const char* dateTime);

CardData DataCardData();
CardData StopCardData();
CardData UpdateCardData();
CardData ManageCardData();

// Checkout card; D21 carries allFloors as 0x80 and wholeBuilding as 0x40.
std::optional<CardData> CheckoutCardData(uint8_t building, uint8_t firstFloor, uint8_t lastFloor,
                                         bool allFloors, bool wholeBuilding, const char* endDate);

// Office card: room, start and end dates, two periods (four time texts: begin and end of each).
std::optional<CardData> OfficeCardData(const char* room, const char* startDate, const char* endDate,
                                       const std::array<const char*, 4>& times, uint8_t officeByte);

// Client card: the 4 bytes of an 8-hex-digit system code text, unmasked.
CardData ClientCardData(const char* systemCode);

}  // namespace t5557
