/*
 * t5557encoder: encodes and reads 125 kHz T5557 hotel lock cards on a desk reader.
 *
 * Usage: open the reader's port, set the hotel's lock system code, then for every card read it
 * (T5557_ReadRom) and make it (one of the T5557_Make* calls), and finally close the port. Every
 * Make call writes the card that was read last, with that card's identifier and password.
 *
 * Conventions:
 * - Every function returns a 16-bit result: 1 for success, a negative T5557_* code otherwise.
 * - Texts are single-byte (GBK) and zero-terminated. Every output buffer is supplied by the
 *   caller in at least the size stated; the library allocates nothing the caller frees.
 * - Numbers are 32-bit; where a byte or a 16-bit value is meant, its low byte (or low 16 bits)
 *   counts.
 * - Date-time texts read "yyyy-mm-dd hh:nn:ss" (seconds and the time may be left out, "/" may
 *   separate the date); a two-digit year is taken as written. Time texts read "hh:nn" or
 *   "hh:nn:ss". An empty text stands for all-zero fields; any other text that does not parse
 *   gives T5557_ERR_ARGUMENT and no card operation.
 * - A null pointer where a text or buffer is needed gives T5557_ERR_ARGUMENT, and nothing else
 *   happens.
 * - One caller thread at a time: the library keeps process-wide state without locks.
 */
#ifndef T5557ENCODER_H
#define T5557ENCODER_H

#include <stdint.h>

/* Windows callers bind the exports by name or ordinal, with the callee-cleans convention. */
#if defined(_WIN32)
#  if defined(T5557ENCODER_BUILDING)
#    define T5557_LINKAGE __declspec(dllexport)
#  else
#    define T5557_LINKAGE __declspec(dllimport)
#  endif
#  define T5557_CALL __stdcall
#else
#  define T5557_LINKAGE __attribute__((visibility("default")))
#  define T5557_CALL
#endif
/* Declares an export returning `type`: T5557_EXPORT(int16_t) T5557_OpenPort(int32_t port); */
#define T5557_EXPORT(type) T5557_LINKAGE type T5557_CALL

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
#define T5557_OK 1
#define T5557_ERR_PORT (-2)         /* the port failed to open */
#define T5557_ERR_NOT_VALID (-3)    /* card not valid for this system */
#define T5557_ERR_KIND (-4)         /* wrong card kind for the operation */
#define T5557_ERR_CARD (-5)         /* card read or write failed */
#define T5557_ERR_NO_RECORD (-7)    /* no further open-door record */
#define T5557_ERR_ARGUMENT (-8)     /* argument out of range or missing */
#define T5557_ERR_ACCESS (-9)       /* access code mismatch; also T5557_BeepFailure */

/* Size of a card number text buffer: 16 hex digits and the terminator. */
#define T5557_CARD_NUMBER_SIZE 17

/* --- Frame ------------------------------------------------------------------------------ */

/* Sets the lock system code from 8 hex digits. Result 1. */
T5557_EXPORT(int16_t) T5557_Initialization(const char* systemCode);
/* Opens the reader's port. Result 1, or T5557_ERR_PORT. */
T5557_EXPORT(int16_t) T5557_OpenPort(int32_t port);
/* Closes the reader's port; the argument is not used. Result 1. */
T5557_EXPORT(int16_t) T5557_ClosePort(int32_t unused);
/* Sound the reader's success or alarm tone; the reader's result. */
T5557_EXPORT(int16_t) T5557_BeepOk(void);
T5557_EXPORT(int16_t) T5557_BeepAlarm(void);
/* Always T5557_ERR_ACCESS; does not touch the reader. */
T5557_EXPORT(int16_t) T5557_BeepFailure(void);
/* The reader's version text into `version` (at least 30 bytes); the reader's result. */
T5557_EXPORT(int16_t) T5557_GetRfRwVersion(char* version);
/* The library's version text into `version`: exactly 8 bytes, zero-padded. Result 1. */
T5557_EXPORT(int16_t) T5557_GetRfDllVersion(char* version);
/* The library's information text into `info`: exactly 2000 bytes, zero-padded. Result 1. */
T5557_EXPORT(int16_t) T5557_GetRfDllInfo(char* info);

/* --- Reading --------------------------------------------------------------------------- */

/* Reads the card on the reader and gives its card number text (17 bytes). Result 1,
   T5557_ERR_NOT_VALID for a card whose identifier is zero, or T5557_ERR_CARD. */
T5557_EXPORT(int16_t) T5557_ReadRom(char* cardNumber);

/* --- Making cards ------------------------------------------------------------------------
   Each writes the card read last and copies its card number text into `cardNumber` (17 bytes).
   Result 1, T5557_ERR_CARD when the write fails (the alarm tone sounds), T5557_ERR_ARGUMENT. */

/* Guest card. building: a character (0: taken from the room); room: "1203", "1203A", "B1203";
   start, end: date-time texts; flags: the guest card flags byte. */
T5557_EXPORT(int16_t) T5557_MakeGuestCard(char* cardNumber, int32_t building, int32_t unused,
                                         const char* room, const char* start, const char* end,
                                         int32_t flags);
/* Floor card: floors firstFloor to lastFloor of a building, until endDate, in three periods of
   the day (time texts). `unused` is not used. */
T5557_EXPORT(int16_t) T5557_MakeFloorCard(char* cardNumber, int32_t building, int32_t firstFloor,
                                         int32_t lastFloor, const char* period1Begin,
                                         const char* period1End, const char* period2Begin,
                                         const char* period2End, const char* period3Begin,
                                         const char* period3End, int32_t unused,
                                         const char* endDate);
/* Building card until endDate. */
T5557_EXPORT(int16_t) T5557_MakeBuildingCard(char* cardNumber, int32_t building, int32_t unused,
                                            const char* endDate);
/* Emergency card until endDate. */
T5557_EXPORT(int16_t) T5557_MakeEmergentCard(char* cardNumber, int32_t unused,
                                            const char* endDate);
/* Chief card until endDate. */
T5557_EXPORT(int16_t) T5557_MakeChiefCard(char* cardNumber, int32_t unused, const char* endDate);
/* Lost card: the locks refuse the card of `lostCardNumber` (16 hex digits). */
T5557_EXPORT(int16_t) T5557_MakeLostCard(char* cardNumber, const char* lostCardNumber);
/* Un-lost card: the locks accept the card of `cardNumberText` again. */
T5557_EXPORT(int16_t) T5557_MakeUnLostCard(char* cardNumber, const char* cardNumberText);
/* Time card: sets the lock clock to `dateTime`. */
T5557_EXPORT(int16_t) T5557_MakeTimeCard(char* cardNumber, const char* dateTime);
/* Install card: teaches a lock its building, floor and room. installType: 1 the room, 2 the room
   with its suffix, 4 the floor, 8 the building; other types give T5557_ERR_ARGUMENT.
   buildingSwitch 5 puts the building into the room code of types 4 and 8. */
T5557_EXPORT(int16_t) T5557_MakeInstallCard(char* cardNumber, int32_t building, int32_t floor,
                                           const char* room, int32_t installType,
                                           int32_t buildingSwitch, int32_t unused);
/* Data card: the lock writes its data and open-door records onto it. */
T5557_EXPORT(int16_t) T5557_MakeDataCard(char* cardNumber);
/* Stop card. */
T5557_EXPORT(int16_t) T5557_MakeStopCard(char* cardNumber);
/* Client card: carries `systemCode` (8 hex digits) to a lock set up for another hotel.
   accessCode: 16 characters; a wrong one gives T5557_ERR_ACCESS and nothing is written.
   The card number text is not returned. Changes the system code (see T5557_MakeUpdateCard). */
T5557_EXPORT(int16_t) T5557_MakeClientCard(const char* accessCode, const char* systemCode);
/* Checkout card for floors firstFloor and lastFloor of a building until endDate; allFloors and
   wholeBuilding non-zero widen it. */
T5557_EXPORT(int16_t) T5557_MakeCheckoutCard(char* cardNumber, int32_t building,
                                            int32_t firstFloor, int32_t lastFloor,
                                            int32_t allFloors, int32_t wholeBuilding,
                                            int32_t unused, const char* endDate);
/* Office card for a room from startDate to endDate in two periods of the day (time texts);
   unused1 and unused2 are not used; officeByte is stored as given. */
T5557_EXPORT(int16_t) T5557_MakeOfficeCard(char* cardNumber, int32_t unused, const char* room,
                                          const char* startDate, const char* endDate,
                                          const char* period1Begin, const char* period1End,
                                          const char* period2Begin, const char* period2End,
                                          const char* unused1, const char* unused2,
                                          int32_t officeByte);
/* Manage card; only the first argument is used. */
T5557_EXPORT(int16_t) T5557_MakeManageCard(char* cardNumber, int32_t unused2, int32_t unused3,
                                          int32_t unused4, int32_t unused5, int32_t unused6);
/* Update card. Like the client card, it replaces the last two bytes of the library's system
   code by the factory pair until the next T5557_Initialization. */
T5557_EXPORT(int16_t) T5557_MakeUpdateCard(char* cardNumber);

#ifdef __cplusplus
}
#endif

#endif /* T5557ENCODER_H */
