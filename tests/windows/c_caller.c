/* A front-desk program written as the card library's Windows callers are: it loads
   t5557encoder.dll by name, takes its functions by name and by ordinal and calls them with the
   callee-cleans convention through its own declarations. It has t5557-tool (beside it) lay a
   blank card on the emulated reader, makes a guest card for room 1203, reads it back, and
   compares the card with the golden guest card. Exit status 0 when every step went as expected.
   The reader's folder is the one both find: T5557_READER_DIR, else under %LOCALAPPDATA%. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "caller_support.h"
/* Only the constants come from the header: the functions are bound here, as a caller does. */
#include "t5557encoder.h"

typedef int16_t(WINAPI* OpenPortFunction)(int32_t port);
typedef int16_t(WINAPI* ClosePortFunction)(int32_t unused);
typedef int16_t(WINAPI* InitializationFunction)(const char* systemCode);
typedef int16_t(WINAPI* ReadRomFunction)(char* cardNumber);
typedef int16_t(WINAPI* MakeGuestCardFunction)(char* cardNumber, int32_t building, int32_t unused,
                                               const char* room, const char* start,
                                               const char* end, int32_t flags);
typedef int16_t(WINAPI* GetCardInformationFunction)(char* record, int32_t stored, uint32_t key,
                                                    char* imageText);

enum { kReadRomOrdinal = 21, kEmptySlot = 4, kGuestKind = 1 };

/* Blocks 1 to 7 of the card on the reader as 56 hex digits, from the tool's "block N: X"
   lines. */
static int CardBlocks(char* hex) {
  char output[1024];
  if (RunTool("t5557-tool.exe", "reader card", output, sizeof output) != 0) return 0;
  hex[0] = '\0';
  for (int block = 1; block <= 7; ++block) {
    char label[16];
    snprintf(label, sizeof label, "block %d: ", block);
    const char* at = strstr(output, label);
    if (at == NULL || strlen(at) < strlen(label) + 8) return 0;
    strncat(hex, at + strlen(label), 8);
  }
  return 1;
}

int main(void) {
  HMODULE library = LoadLibraryA("t5557encoder.dll");
  if (library == NULL) {
    fprintf(stderr, "failed: cannot load t5557encoder.dll (error %lu)\n", GetLastError());
    return 1;
  }

  /* By name, and the reading function by its ordinal. */
  OpenPortFunction openPort = (OpenPortFunction)(void*)GetProcAddress(library, "T5557_OpenPort");
  ClosePortFunction closePort = (ClosePortFunction)(void*)GetProcAddress(library, "T5557_ClosePort");
  InitializationFunction initialization =
      (InitializationFunction)(void*)GetProcAddress(library, "T5557_Initialization");
  MakeGuestCardFunction makeGuestCard =
      (MakeGuestCardFunction)(void*)GetProcAddress(library, "T5557_MakeGuestCard");
  GetCardInformationFunction getCardInformation =
      (GetCardInformationFunction)(void*)GetProcAddress(library, "T5557_GetCardInformation");
  ReadRomFunction readRom =
      (ReadRomFunction)(void*)GetProcAddress(library, MAKEINTRESOURCEA(kReadRomOrdinal));
  if (!openPort || !closePort || !initialization || !makeGuestCard || !getCardInformation || !readRom) {
    fprintf(stderr, "failed: a function is missing from t5557encoder.dll\n");
    return 1;
  }
  Check(readRom == (ReadRomFunction)(void*)GetProcAddress(library, "T5557_ReadRom"),
        "ordinal 21 is T5557_ReadRom");
  Check(GetProcAddress(library, MAKEINTRESOURCEA(kEmptySlot)) == NULL, "ordinal 4 is an empty slot");
  Check(GetProcAddress(library, "T5557_ReadRom@4") == NULL, "no decorated name is exported");

  Check(RunTool("t5557-tool.exe", "reader place --id 0A1B2C3D", NULL, 0) == 0, "t5557-tool lays a blank card on the reader");

  char number[T5557_CARD_NUMBER_SIZE] = {0};
  char made[T5557_CARD_NUMBER_SIZE] = {0};
  char again[T5557_CARD_NUMBER_SIZE] = {0};
  Check(openPort(1) == T5557_OK, "open port 1");
  Check(initialization("12345678") == T5557_OK, "set the system code");
  Check(readRom(number) == T5557_OK, "read the blank card");
  Check(strcmp(number, "0A1B2C3D00000000") == 0, "card number of the blank card");
  Check(makeGuestCard(made, 'A', 0, "1203", "2026-03-01 14:00:00", "2026-03-03 12:00:00", 0x80) == T5557_OK,
        "make a guest card for room 1203");
  Check(strcmp(made, number) == 0, "card number of the card made");

  /* Read back: the card on the reader is the guest card of room 1203 for that stay. */
  char record[T5557_INFO_SIZE];
  int16_t kind = 0;
  Check(readRom(again) == T5557_OK && strcmp(again, number) == 0, "read the guest card");
  Check(getCardInformation(record, 0, 0, NULL) == T5557_OK, "card information of the guest card");
  memcpy(&kind, record + T5557_INFO_KIND, sizeof kind);
  Check(kind == kGuestKind, "a guest card");
  Check(record[T5557_INFO_BUILDING] == 'A', "building A");
  Check(strcmp(record + T5557_INFO_START, "2026-03-01 14:00:00") == 0, "start of the stay");
  Check(strcmp(record + T5557_INFO_END, "2026-03-03 12:00:00") == 0, "end of the stay");
  Check(closePort(0) == T5557_OK, "close the port");

  char blocks[64];
  Check(CardBlocks(blocks), "t5557-tool shows the card on the reader");
  Check(strcmp(blocks, GOLDEN_GUEST_BLOCKS) == 0, "the card is the golden guest card");
  if (strcmp(blocks, GOLDEN_GUEST_BLOCKS) != 0) fprintf(stderr, "card:   %s\ngolden: %s\n", blocks, GOLDEN_GUEST_BLOCKS);

  if (failures == 0) printf("guest card %s for room 1203 made, read back and golden\n", again);
  return failures == 0 ? 0 : 1;
}
