/* A caller written in C that knows only the public header: it reads the card on the reader,
   makes a guest card on it and reads it again. Exit status 0 when every step went as expected. */
#include <stdio.h>
#include <string.h>

#include "t5557encoder.h"

static int failures = 0;

static void Check(int condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "failed: %s\n", what);
    ++failures;
  }
}

int main(void) {
  char number[T5557_CARD_NUMBER_SIZE];
  char made[T5557_CARD_NUMBER_SIZE];
  char again[T5557_CARD_NUMBER_SIZE];
  char version[8];
  int16_t result;

  Check(T5557_OpenPort(1) == T5557_OK, "open port 1");
  Check(T5557_Initialization("12345678") == T5557_OK, "set the system code");
  Check(T5557_ReadRom(number) == T5557_OK, "read the card");
  Check(strcmp(number, "0A1B2C3D00000000") == 0, "card number of the card read");

  result = T5557_MakeGuestCard(made, 'A', 0, "1203", "2026-03-01 14:00:00", "2026-03-03 12:00:00",
                               0x80);
  Check(result == T5557_OK, "make a guest card");
  Check(strcmp(made, number) == 0, "card number of the card made");

  Check(T5557_ReadRom(again) == T5557_OK, "read the guest card");
  Check(strcmp(again, number) == 0, "card number of the guest card");

  Check(T5557_GetRfDllVersion(version) == T5557_OK && memcmp(version, "V2.90\0\0\0", 8) == 0,
        "library version");
  Check(T5557_MakeClientCard("0000000000000000", "12345678") == T5557_ERR_ACCESS,
        "client card with a wrong access code");
  Check(T5557_MakeGuestCard(made, 'A', 0, NULL, "", "", 0) == T5557_ERR_ARGUMENT, "null room");
  Check(T5557_BeepFailure() == T5557_ERR_ACCESS, "failure tone result");
  Check(T5557_ClosePort(0) == T5557_OK, "close port");

  if (failures == 0) printf("guest card %s made and read\n", again);
  return failures == 0 ? 0 : 1;
}
