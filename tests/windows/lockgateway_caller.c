/* The door-lock program's use of lockgateway.dll, written in C as a Windows caller would: it
   loads the DLL by name, takes the seven functions by name, has lockgateway-tool (beside it) lay
   a blank card on the emulated encoder, writes a guest card for room 1203, reads it back, and
   asks the tool what lies on the encoder. Exit status 0 when every step went as expected. The
   encoder's folder is the one both find: LOCKGATEWAY_STATE_DIR, else under %LOCALAPPDATA%. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "caller_support.h"
/* Only the constants come from the header: the functions are bound here, as a caller does. */
#include "lockgateway.h"

typedef int16_t (*SelectDoorLockTypeFunction)(int32_t lockType);
typedef int16_t (*MakeCardOpenPortFunction)(int32_t port);
typedef int16_t (*SystemInitializationFunction)(const char* systemCode);
typedef int16_t (*GetBeepFunction)(void);
typedef int16_t (*ReadRomFunction)(char* serial);
typedef int16_t (*MakeGuestCardFunction)(const char* serial, int32_t reserved1, int32_t reserved2,
                                         const char* room, const char* beginTime,
                                         const char* endTime, int32_t reserved3, int32_t reserved4);
typedef int16_t (*ReadGuestCardFunction)(const char* serial, char* room, uint8_t* cardKind,
                                         char* beginTime, char* endTime);

#define BEGIN "2026-03-01 14:00:00"
#define END "2026-03-03 12:00:00"

int main(void) {
  HMODULE library = LoadLibraryA("lockgateway.dll");
  if (library == NULL) {
    fprintf(stderr, "failed: cannot load lockgateway.dll (error %lu)\n", GetLastError());
    return 1;
  }
  SelectDoorLockTypeFunction selectDoorLockType =
      (SelectDoorLockTypeFunction)(void*)GetProcAddress(library, "SelectDoorLockType");
  MakeCardOpenPortFunction makeCardOpenPort =
      (MakeCardOpenPortFunction)(void*)GetProcAddress(library, "MakeCardOpenPort");
  SystemInitializationFunction systemInitialization =
      (SystemInitializationFunction)(void*)GetProcAddress(library, "SystemInitialization");
  GetBeepFunction getBeep = (GetBeepFunction)(void*)GetProcAddress(library, "GetBeep");
  ReadRomFunction readRom = (ReadRomFunction)(void*)GetProcAddress(library, "ReadRom");
  MakeGuestCardFunction makeGuestCard = (MakeGuestCardFunction)(void*)GetProcAddress(library, "MakeGuestCard");
  ReadGuestCardFunction readGuestCard = (ReadGuestCardFunction)(void*)GetProcAddress(library, "ReadGuestCard");
  if (!selectDoorLockType || !makeCardOpenPort || !systemInitialization || !getBeep || !readRom ||
      !makeGuestCard || !readGuestCard) {
    fprintf(stderr, "failed: a function is missing from lockgateway.dll\n");
    return 1;
  }

  Check(RunTool("lockgateway-tool.exe", "place --serial 0011AABB", NULL, 0) == 0,
        "lockgateway-tool lays a blank card on the encoder");
  char serial[LOCKGATEWAY_SERIAL_SIZE] = {0};
  char room[LOCKGATEWAY_TEXT_SIZE] = {0};
  char begin[LOCKGATEWAY_TEXT_SIZE] = {0};
  char end[LOCKGATEWAY_TEXT_SIZE] = {0};
  uint8_t kind = 0;
  Check(selectDoorLockType(4) == LOCKGATEWAY_SUCCESS, "select lock type 4");
  Check(makeCardOpenPort(0) == LOCKGATEWAY_SUCCESS, "open port 0");
  Check(systemInitialization("12345678") == LOCKGATEWAY_SUCCESS, "set the system code");
  Check(readRom(serial) == LOCKGATEWAY_SUCCESS && strcmp(serial, "0011AABB") == 0, "serial of the card laid");
  Check(readGuestCard(serial, room, &kind, begin, end) == LOCKGATEWAY_INVALID_CARD, "a blank card reads as invalid");
  Check(makeGuestCard(serial, 0, 0, "1203", BEGIN, END, 0, 0) == LOCKGATEWAY_SUCCESS, "write a guest card for room 1203");
  Check(readGuestCard(serial, room, &kind, begin, end) == LOCKGATEWAY_SUCCESS, "read the guest card");
  Check(kind == 1 && strcmp(room, "1203") == 0, "a guest card of room 1203");
  Check(strcmp(begin, BEGIN) == 0 && strcmp(end, END) == 0, "the stay's times");
  Check(getBeep() == LOCKGATEWAY_SUCCESS, "beep");

  char shown[1024];
  Check(RunTool("lockgateway-tool.exe", "show", shown, sizeof shown) == 0, "lockgateway-tool shows the encoder");
  Check(strstr(shown, "card: guest card\n") != NULL && strstr(shown, "room: 1203\n") != NULL,
        "the tool sees the guest card of room 1203");

  if (failures == 0) printf("guest card of room 1203 written on %s and read back\n", serial);
  return failures == 0 ? 0 : 1;
}
