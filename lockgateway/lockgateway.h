/* The card encoder library: the seven functions the door-lock program binds by name.
 *
 * All integers are 32-bit; texts are zero-terminated strings in the system code page (GBK).
 * Every function but GetBeep answers one of the result codes below: 1 for success, a negative
 * code for a failure.
 * Times are exchanged as "yyyy-mm-dd hh:mm:ss" (19 characters). */
#ifndef LOCKGATEWAY_H
#define LOCKGATEWAY_H

#include <stdint.h>

#if defined(_WIN32)
#define LOCKGATEWAY_API __declspec(dllexport)
#else
#define LOCKGATEWAY_API __attribute__((visibility("default")))
#endif

/* Result codes and their meanings, the one table of them: LOCKGATEWAY_RESULT_CODES(X) calls
 * X(name, code, meaning) for each. */
#define LOCKGATEWAY_RESULT_CODES(X) \
  X(LOCKGATEWAY_SUCCESS, 1, "success") \
  X(LOCKGATEWAY_NO_CARD, -1, "no valid card on the encoder") \
  X(LOCKGATEWAY_NO_ENCODER, -2, "no encoder detected") \
  X(LOCKGATEWAY_INVALID_CARD, -3, "invalid card: blank, or written under another system code") \
  X(LOCKGATEWAY_WRONG_CARD_TYPE, -4, "card type mismatch (bad lock type)") \
  X(LOCKGATEWAY_READ_WRITE_ERROR, -5, "card read/write error (the card cannot hold the data)") \
  X(LOCKGATEWAY_PORT_NOT_OPEN, -6, "port not open") \
  X(LOCKGATEWAY_DATA_END, -7, "data all read") \
  X(LOCKGATEWAY_SYSTEM_ACCESS_ERROR, -8, \
    "system access error: state cannot be read or written, or the encoder is not initialised") \
  X(LOCKGATEWAY_UNSUPPORTED, -9, "command not supported") \
  X(LOCKGATEWAY_OTHER_ERROR, -10, "other error: missing buffer or bad time text")

#define LOCKGATEWAY_RESULT_ENUMERATOR_(name, code, meaning) name = (code),
enum LOCKGATEWAY_RESULT { LOCKGATEWAY_RESULT_CODES(LOCKGATEWAY_RESULT_ENUMERATOR_) };
#undef LOCKGATEWAY_RESULT_ENUMERATOR_

/* A card serial: up to 64 characters and the terminating zero. */
#define LOCKGATEWAY_SERIAL_SIZE 65
/* The room and time buffers that ReadGuestCard fills. */
#define LOCKGATEWAY_TEXT_SIZE 100
/* The longest lock system code SystemInitialization accepts. */
#define LOCKGATEWAY_MAX_SYSTEM_CODE 64

#ifdef __cplusplus
extern "C" {
#endif

/* Selects the lock type: 1 TM, 2 IC, 3 Rf56, 4 Rf57, 5 Rf50; anything else answers -4. */
LOCKGATEWAY_API int16_t SelectDoorLockType(int32_t lockType);

/* Opens the encoder port: 0 to 4 are COM1 to COM5, 5 is COM6 or USB; anything else answers -6. */
LOCKGATEWAY_API int16_t MakeCardOpenPort(int32_t port);

/* Initialises the encoder with the hotel's lock system code (at most 64 characters; a longer
 * one answers -8 and leaves the encoder as it was). Needs an open port. */
LOCKGATEWAY_API int16_t SystemInitialization(const char* systemCode);

/* Sounds the beeper. Always answers 1. */
LOCKGATEWAY_API int16_t GetBeep(void);

/* Fills `serial` (LOCKGATEWAY_SERIAL_SIZE bytes) with the serial of the card on the encoder;
 * -1 when no card lies on it. Needs an open port. */
LOCKGATEWAY_API int16_t ReadRom(char* serial);

/* Writes a guest card for `room` from `beginTime` to `endTime` under the initialised system
 * code onto the card `serial` (as ReadRom gave it); -1 when that card is no longer on the
 * encoder. The four integers are reserved and must be 0 (-9 otherwise). A room of 100 or more
 * characters does not fit the card (-5). An empty room with zero times erases the card. */
LOCKGATEWAY_API int16_t MakeGuestCard(const char* serial, int32_t reserved1, int32_t reserved2,
                                      const char* room, const char* beginTime,
                                      const char* endTime, int32_t reserved3, int32_t reserved4);

/* Reads the guest card `serial` into `room`, `beginTime` and `endTime` (each
 * LOCKGATEWAY_TEXT_SIZE bytes). `cardKind` is set to 1 for a guest card. A blank card, or one
 * written under another system code, answers -3. */
LOCKGATEWAY_API int16_t ReadGuestCard(const char* serial, char* room, uint8_t* cardKind,
                                      char* beginTime, char* endTime);

#ifdef __cplusplus
}
#endif

#endif
