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
 *   gives T5557_ERR_ARGUMENT and no card operation. A card holds a year in one BCD byte: years
 *   from 2000 on are stored less 2000, earlier ones as written, and a year that does not come
 *   out as 0 to 99 so (a guest card from 2026 to "27-03-03", from 1999, or until 2100) gives
 *   T5557_ERR_ARGUMENT and no card operation.
 * - Date and time bytes that are not BCD (a damaged card or data card) read as "??" in their
 *   texts, a year as "20??": every text keeps its width and its field.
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
     /* t5557encoder.def alone exports them: dllexport would add the decorated 32-bit names. */
#    define T5557_LINKAGE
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

/* Result codes and their meanings, the one table of them: T5557_RESULT_CODES(X) calls
   X(name, code, meaning) for each. Besides these, a few exports pass on the reader's own result
   where their description says so. */
#define T5557_RESULT_CODES(X) \
  X(T5557_OK, 1, "success") \
  X(T5557_ERR_PORT, -2, "the port failed to open") \
  X(T5557_ERR_NOT_VALID, -3, "card not valid for this system") \
  X(T5557_ERR_KIND, -4, "wrong card kind for the operation") \
  X(T5557_ERR_CARD, -5, \
    "card read or write failed, the card is not the one read last, or a transfer was refused") \
  X(T5557_ERR_NO_RECORD, -7, "no further open-door record") \
  X(T5557_ERR_ARGUMENT, -8, "argument out of range or missing") \
  X(T5557_ERR_ACCESS, -9, "access code mismatch; also the fixed result of T5557_BeepFailure") \
  /* Results of T5557_Diagnose besides 1 (the lock would accept the card) and T5557_ERR_CARD. */ \
  X(T5557_DIAG_OTHER_SYSTEM, -20, "the card's system code differs from the lock's") \
  X(T5557_DIAG_LISTED, -21, "the card stands among the lock's listed cards") \
  X(T5557_DIAG_VALIDITY, -22, "outside the card's validity: expired, not yet valid or outside every period") \
  X(T5557_DIAG_CUT_OFF, -23, "guest card started before the lock's guest cut-off time") \
  X(T5557_DIAG_LOCK_BARRED, -24, "the lock bars guest, floor and office cards (status word bit 1)") \
  X(T5557_DIAG_BUILDING, -25, "building differs") \
  X(T5557_DIAG_FLOOR, -26, "lock floor outside the card's floors") \
  X(T5557_DIAG_ROOM, -27, "room code differs under the lock's match mask") \
  X(T5557_DIAG_LOCK_STOPPED, -28, "the lock is stopped (status word bit 0 while the status byte is 0)")

#define T5557_RESULT_ENUMERATOR_(name, code, meaning) name = (code),
enum T5557_RESULT { T5557_RESULT_CODES(T5557_RESULT_ENUMERATOR_) };
#undef T5557_RESULT_ENUMERATOR_

/* Size of a card number text buffer: 16 hex digits and the terminator. */
#define T5557_CARD_NUMBER_SIZE 17
/* Date-time texts "yyyy-mm-dd hh:nn:ss" and time texts "hh:nn:ss", with the terminator. */
#define T5557_DATE_TIME_SIZE 20
#define T5557_TIME_SIZE 9
/* Room code text: the six room code bytes and a terminator. */
#define T5557_ROOM_CODE_SIZE 7

/* Information record of T5557_GetCardInformation and T5557_Diagnose: T5557_INFO_SIZE bytes at
   these offsets. Texts are zero-terminated; "16" fields are signed 16-bit values in the
   machine's byte order. Fields a card kind does not have stay zero. */
#define T5557_INFO_SIZE 222
#define T5557_INFO_CARD_NUMBER 0    /* text, 17 */
#define T5557_INFO_KIND 18          /* 16: card kind */
#define T5557_INFO_BUILDING 20      /* 1 byte: guest, floor, building, install, checkout */
#define T5557_INFO_FIRST_FLOOR 22   /* 16: floor, install, checkout */
#define T5557_INFO_SECOND_FLOOR 24  /* 16: floor, install, checkout */
#define T5557_INFO_ROOM_CODE 26     /* 6 bytes: guest, install, office */
#define T5557_INFO_MASK 46          /* text, 13: install mask as 12 hex digits */
#define T5557_INFO_START 59         /* date-time text, 20 */
#define T5557_INFO_END 79           /* date-time text, 20 */
#define T5557_INFO_TIME1 99         /* six time texts of 9 at 99, 108, 117, 126, 135, 144: */
#define T5557_INFO_TIME_STEP 9      /*   the begin and end of each period of the day */
#define T5557_INFO_GUEST_FLAG7 154  /* 16: bit 7 of the guest flags */
#define T5557_INFO_GUEST_FLAG6 156  /* 16: bit 6 of the guest flags */
#define T5557_INFO_LISTED_CARD 158  /* text, 17: card number on a lost or un-lost card */
#define T5557_INFO_ALL_FLOORS 176   /* 16: checkout card for all floors */
#define T5557_INFO_WHOLE_BUILDING 178 /* 16: checkout card for the whole building */
#define T5557_INFO_LEVEL 180        /* 16: install level */
#define T5557_INFO_SYSTEM_CODE 182  /* text, 9: the card's system code (service key only) */
#define T5557_INFO_CLIENT_CODE 191  /* text, 9: a client card's code (service key only) */
#define T5557_INFO_OFFICE_BYTE 212  /* 16: office byte */

/* Data-card record of T5557_ReadDataCard_EX and T5557_Diagnose: the lock's settings. */
#define T5557_DATA_RECORD_SIZE 816
#define T5557_DATA_BUILDING 0       /* 1 byte */
#define T5557_DATA_FLOOR 2          /* 16 */
#define T5557_DATA_ROOM_CODE 4      /* room code text, 7 */
#define T5557_DATA_MASK 24          /* text, 13: match mask as 12 hex digits */
#define T5557_DATA_OPTIONS 38       /* 16: bit 2, staff cards expire */
#define T5557_DATA_SYSTEM_CODE 40   /* text, 9: the lock's system code (service key only) */
#define T5557_DATA_CUT_OFF 49       /* date-time text, 20: guest cut-off time */
#define T5557_DATA_LOCK_TIME 69     /* date-time text, 20: the lock's clock */
#define T5557_DATA_VALUE 90         /* 16: the lock's 16-bit value at 0x38 */
#define T5557_DATA_STATUS 92        /* 16: lock status word */
#define T5557_DATA_LAST_CARD 94     /* text, 17: card number at 0x40 */
#define T5557_DATA_LISTED_CARDS 126 /* texts of 17: the lock's 22 listed card numbers */
#define T5557_DATA_LISTED_COUNT 22
#define T5557_DATA_STATUS_BYTE 806  /* 16: lock status byte */

/* Size of the memory dump of T5557_ReadDataCard_EX: 32 768 hex digits and the terminator. */
#define T5557_DATA_DUMP_SIZE 32769
/* Size of the image text of T5557_GetCardInformation: 64 hex digits and the terminator. */
#define T5557_IMAGE_TEXT_SIZE 65

/* One room of T5557_DownloadRoomData (18 bytes). */
typedef struct T5557_ROOM {
  int16_t building; /* low byte used */
  int16_t floor;    /* low byte used */
  char room[14];    /* room text, "1203" or "1203A"; read up to the terminator or 14 bytes */
} T5557_ROOM;
#define T5557_MAX_ROOMS 1499

/* --- Frame ------------------------------------------------------------------------------ */

/* Sets the lock system code from 8 hex digits. Result 1. */
T5557_EXPORT(int16_t) T5557_Initialization(const char* systemCode);
/* Opens the reader's port. Result 1, or T5557_ERR_PORT (also when the reader's state cannot be
   reached). */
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
   T5557_ERR_NOT_VALID for a card whose identifier is zero, or T5557_ERR_CARD. A card that
   takes no password gets its marker blocks 1 to 3 written (55 AA 55 AA, the system code,
   AA 55 AA 55). */
T5557_EXPORT(int16_t) T5557_ReadRom(char* cardNumber);

/* Reads the card on the reader (stored non-zero: the copy the last live read kept, no card
   touched) and fills `record` (T5557_INFO_SIZE bytes, cleared first) for its kind. With
   key == the service key, also the system code texts and, when imageText is not null, the
   unscrambled card image as 64 hex digits (T5557_IMAGE_TEXT_SIZE); otherwise imageText is not
   touched. Result 1, T5557_ERR_NOT_VALID for a card of another system (record left cleared),
   or the card read's failure. */
T5557_EXPORT(int16_t) T5557_GetCardInformation(char* record, int32_t stored, uint32_t key,
                                              char* imageText);

/* Reads a client card and takes the system code it carries: the library's code becomes it and
   `systemCode` (9 bytes) receives it as the 8 hex digits T5557_Initialization takes. Result 1,
   T5557_ERR_KIND for any other card (nothing changes), T5557_ERR_NOT_VALID, or the read's
   failure. */
T5557_EXPORT(int16_t) T5557_ReadSystemPas(char* systemCode);

/* Reads the lock data card (through the memory device when one is attached, else on the
   reader): its used length from the first header copy holding "V2.0", else all 16 384 bytes.
   The argument is not used. Result 1, or the device's failure code. */
T5557_EXPORT(int16_t) T5557_ReadDataCard(int32_t unused);

/* Reads the lock data card (stored non-zero: the copy the last live read kept) and puts the
   open-door records at their start for T5557_ReadOneOpenDoorRecord. Fills `record`
   (T5557_DATA_RECORD_SIZE bytes, cleared first) unless it is null. With key == the service key,
   also the lock's system code text and, when dump is not null, the whole data card as hex
   digits (T5557_DATA_DUMP_SIZE). Result 1, or the data card read's failure. */
T5557_EXPORT(int16_t) T5557_ReadDataCard_EX(char* record, int32_t stored, uint32_t key,
                                           char* dump);

/* The next valid open-door record of the data card read last: the lock's building (1 byte) and
   room code text (T5557_ROOM_CODE_SIZE), the record type (0 to 15), its date-time text
   (T5557_DATE_TIME_SIZE, seconds 0) and the card number text (sixteen 0 for types 0 and 7).
   Records with a bad check or an impossible date are skipped. Result 1, or T5557_ERR_NO_RECORD
   after the last one. */
T5557_EXPORT(int16_t) T5557_ReadOneOpenDoorRecord(char* building, char* roomCode, int16_t* type,
                                                 char* dateTime, char* cardNumber);

/* The reader's coprocessor memory: `length` bytes at `address` (low bytes of each used).
   The reader's result. */
T5557_EXPORT(int16_t) T5557_DS2460Read(int32_t address, int32_t length, uint8_t* buffer);
T5557_EXPORT(int16_t) T5557_DS2460Write(int32_t address, int32_t length, const uint8_t* buffer);

/* --- Service -------------------------------------------------------------------------- */

/* Tells why the lock whose data card is on the reader would refuse the card on the reader,
   repeating the lock's rules on its settings. Fills both records (T5557_DATA_RECORD_SIZE and
   T5557_INFO_SIZE bytes) as far as the reads went; their system code texts stay empty.
   Result 1 (accepted, or a kind the lock does not examine), T5557_ERR_CARD when a read failed
   or the card belongs to another system, or a T5557_DIAG_* code. A date the rules look at
   that is not BCD on the card or the data card counts as outside the card's validity (-22).
   Checked in this order:
   system code (-20); listed card (-21: the card's number stands among the lock's 22 listed
   card numbers, which are the cards the lock was told are lost; every kind is refused);
   stopped lock (-28); then by kind:
     guest     room under the mask (-27), end (-22), cut-off (-23), status (-24)
     floor     status (-24), building (-25), floors (-26), end if the lock's option bit 2 is
               set (-22), periods of the day (-22)
     building  building (-25), end with option bit 2 (-22)
     emergency, chief   end with option bit 2 (-22)
     checkout  end with option bit 2 (-22); all floors: 1; whole building: building (-25);
               else building (-25), floors (-26)
     office    status (-24), room under the mask (-27), start and end dates (-22), periods
               of the day (-22)
   Every other kind gives 1. */
T5557_EXPORT(int16_t) T5557_Diagnose(char* dataRecord, char* infoRecord);

/* Sends a room table of `count` rooms (its low 16 bits; at most T5557_MAX_ROOMS) to the
   lock-programming device: into its memory with its clock record when the memory device is
   attached, else as numbered packets through the reader after making a time card of the
   current time on the card on the reader.
   Each packet is tried up to 20 times. Packet numbers are 8-bit, so the reader path takes at
   most 1016 rooms. Result 1; T5557_ERR_ARGUMENT for too many rooms or a null `rooms` with a
   count above 0 (nothing sent); T5557_ERR_CARD when the clock record or a packet is refused;
   otherwise the failure code of the memory device or of the time card. */
T5557_EXPORT(int16_t) T5557_DownloadRoomData(int32_t count, const T5557_ROOM* rooms);

/* --- Making cards ------------------------------------------------------------------------
   Each writes the card read last and copies its card number text into `cardNumber` (17 bytes).
   Before writing it reads the identifier of the card on the reader: when that is not the card
   read last (taken off, or swapped for another), nothing is written.
   Result 1; T5557_ERR_CARD when the card is not the one read last or the write fails (the
   alarm tone sounds); T5557_ERR_ARGUMENT. */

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
