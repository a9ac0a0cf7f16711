// Every export on a reader that records its calls: the exact sequence of reader operations and
// pauses each export makes. The library runs with this reader alone; the emulated reader stays
// untouched.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "t5557encoder/lock_simulator.h"
#include "tests/t5557encoder/reader_fixture.h"
#include "tests/t5557encoder/recording_reader.h"

namespace t5557 {
namespace {

using Calls = std::vector<std::string>;

// a is taken by value, so neither operand changes: {"A"} + {"B", "C"} gives {"A", "B", "C"}.
Calls operator+(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The identifier of the blank card that each case starts from; the card-swapped case changes its
// last byte after the read.
constexpr Block kIdentifier = {0x0A, 0x1B, 0x2C, 0x3D};
// Passed as the first text to T5557_MakeClientCard.
constexpr const char* kAccessCode = "5830172946150387";

// The card read: prepare, then the identifier (mode 1), then blocks 1 to 7 (mode 0).
const Calls kCardRead = {"PrepareRead", "ReadCard 1", "ReadCard 0"};
// Not in the original call order: before each card write the identifier is read again, and
// nothing is written unless it is the card read last.
const Calls kSameCard = {"PrepareRead", "ReadCard 1"};
// One password write of blocks 1 to 7, logged through the int Range overload as "first+count".
const Calls kCardWrite = {"WriteBlocksWithPassword 1+7"};
// Every successful card write in this file: the identifier is read again, then blocks 1 to 7 are
// written.
const Calls kMake = kSameCard + kCardWrite;
// A data card of a lock with no records: both header copies, then the used length 0xC0.
const Calls kDataCardRead = {"ProbeMemoryDevice", "ReadDataCard 0xB0+16", "ReadDataCard 0xF0+16",
                             "ReadDataCard 0x0+192", "Beep 3"};

// Swaps the library's reader for the recorder and logs pauses into the same list, so one
// comparison checks the order of reader operations and pauses together. The base fixture's pause
// counter is replaced here, so pauses_ stays 0.
class ReaderCalls : public ReaderTest {
 protected:
  ReaderCalls() {
    State().reader = recorder_;
    // Pauses appear in the log as "Pause <milliseconds>", for example "Pause 50" on the memory
    // device path.
    State().kernel.pause = [this](std::chrono::milliseconds pause) {
      recorder_->calls.push_back("Pause " + std::to_string(pause.count()));
    };
    recorder_->card = RecordingReader::Card{kIdentifier, {}};
    // The data card image that produces the three reads of kDataCardRead.
    recorder_->dataCard = LockDataCard(LockSettings{}, {});
  }

  std::shared_ptr<RecordingReader> recorder_ = std::make_shared<RecordingReader>();
  // These buffers are shared by all cases and are not cleared between them.
  char out_[T5557_DATA_DUMP_SIZE] = {};
  char record_[T5557_DATA_RECORD_SIZE] = {};
  char info_[T5557_INFO_SIZE] = {};
};

struct Case {
  const char* what;
  // before runs after the per-case ReadRom and before the log is cleared, so its own calls are
  // never compared.
  std::function<void(RecordingReader&)> before;  // after the card was read
  std::function<int16_t(char* out, char* record, char* info)> call;
  // The expected return code, compared with the export's int16_t result.
  int result;
  // The exact, ordered log the call must leave, pauses included.
  Calls calls;
};

// Two rooms give 2 × 16 = 32 bytes of entries: "WriteDeviceMemory 0x4040+32" on the device path
// and one table packet on the packet path.
const T5557_ROOM kRooms[2] = {{'1', 12, "1203"}, {'1', 12, "1204"}};

// Makes ProbeMemoryDevice succeed, which sends T5557_DownloadRoomData down the memory device path.
void AttachDevice(RecordingReader& r) { r.memoryDevice = true; }
// A card that takes no password, read before the call.
void PlainWriteCard(RecordingReader& r) {
  // The identifier changes first and ReadRom then reads the card again, so the library's last read
  // card is this one. Without the second read the following write would see a different card and
  // write nothing.
  r.card->identifier = kPlainWriteIdentifier;
  char number[T5557_CARD_NUMBER_SIZE];
  // ASSERT_EQ inside a void helper returns only from the helper; the case itself still runs.
  ASSERT_EQ(T5557_ReadRom(number), T5557_OK);
}

TEST_F(ReaderCalls, EachExportMakesExactlyTheseCalls) {
  const Case cases[] = {
      {"T5557_Initialization", nullptr, [](char*, char*, char*) { return T5557_Initialization("12345678"); }, 1, {}},
      {"T5557_OpenPort", nullptr, [](char*, char*, char*) { return T5557_OpenPort(1); }, 1, {"OpenPort 1"}},
      {"T5557_ClosePort", nullptr, [](char*, char*, char*) { return T5557_ClosePort(0); }, 1, {"ClosePort"}},
      {"T5557_MakeGuestCard", nullptr, [](char* o, char*, char*) {
         return T5557_MakeGuestCard(o, 'A', 0, "1203", "2026-03-01 14:00", "2026-03-03 12:00", 0);
       }, 1, kMake},
      {"T5557_MakeFloorCard", nullptr, [](char* o, char*, char*) {
         return T5557_MakeFloorCard(o, '1', 3, 5, "08:30", "18:00", "", "", "", "", 0, "2026-12-31");
       }, 1, kMake},
      {"T5557_MakeBuildingCard", nullptr, [](char* o, char*, char*) { return T5557_MakeBuildingCard(o, '1', 0, "2026-12-31"); }, 1, kMake},
      {"T5557_MakeEmergentCard", nullptr, [](char* o, char*, char*) { return T5557_MakeEmergentCard(o, 0, "2026-12-31"); }, 1, kMake},
      {"T5557_MakeChiefCard", nullptr, [](char* o, char*, char*) { return T5557_MakeChiefCard(o, 0, "2026-12-31"); }, 1, kMake},
      {"T5557_MakeLostCard", nullptr, [](char* o, char*, char*) { return T5557_MakeLostCard(o, "A1B2C3D400000000"); }, 1, kMake},
      {"T5557_MakeUnLostCard", nullptr, [](char* o, char*, char*) { return T5557_MakeUnLostCard(o, "A1B2C3D400000000"); }, 1, kMake},
      {"T5557_MakeTimeCard", nullptr, [](char* o, char*, char*) { return T5557_MakeTimeCard(o, "2026-03-01 14:05:09"); }, 1, kMake},
      {"T5557_MakeInstallCard", nullptr, [](char* o, char*, char*) { return T5557_MakeInstallCard(o, '1', 12, "1203", 1, 0, 0); }, 1, kMake},
      {"T5557_MakeDataCard", nullptr, [](char* o, char*, char*) { return T5557_MakeDataCard(o); }, 1, kMake},
      {"T5557_MakeStopCard", nullptr, [](char* o, char*, char*) { return T5557_MakeStopCard(o); }, 1, kMake},
      {"T5557_ReadDataCard", nullptr, [](char*, char*, char*) { return T5557_ReadDataCard(0); }, 1, kDataCardRead},
      {"T5557_ReadOneOpenDoorRecord", nullptr, [](char* o, char*, char*) {
         int16_t type;
         // The output buffer is cut into the record fields; the expected log is empty, so the
         // export fails with -7 without calling the reader.
         return T5557_ReadOneOpenDoorRecord(o, o + 1, &type, o + 8, o + 28);
       }, -7, {}},
      {"T5557_ReadRom", nullptr, [](char* o, char*, char*) { return T5557_ReadRom(o); }, 1, kCardRead},
      {"T5557_GetCardInformation", nullptr, [](char*, char*, char* i) { return T5557_GetCardInformation(i, 0, 0, nullptr); }, -3, kCardRead},
      {"T5557_MakeClientCard", nullptr, [](char*, char*, char*) { return T5557_MakeClientCard(kAccessCode, "87654321"); }, 1, kMake},
      {"T5557_ReadSystemPas", nullptr, [](char* o, char*, char*) { return T5557_ReadSystemPas(o); }, -4,
       kCardRead + Calls{"EndCardOperation"}},
      {"T5557_BeepOk", nullptr, [](char*, char*, char*) { return T5557_BeepOk(); }, 1, {"Beep 3"}},
      {"T5557_BeepAlarm", nullptr, [](char*, char*, char*) { return T5557_BeepAlarm(); }, 1, {"Beep 12"}},
      {"T5557_GetRfRwVersion", nullptr, [](char* o, char*, char*) { return T5557_GetRfRwVersion(o); }, 1, {"ReadVersion"}},
      {"T5557_GetRfDllVersion", nullptr, [](char* o, char*, char*) { return T5557_GetRfDllVersion(o); }, 1, {}},
      {"T5557_BeepFailure", nullptr, [](char*, char*, char*) { return T5557_BeepFailure(); }, -9, {}},
      {"T5557_MakeCheckoutCard", nullptr, [](char* o, char*, char*) {
         return T5557_MakeCheckoutCard(o, '1', 5, 3, 0, 0, 0, "2026-12-31");
       }, 1, kMake},
      {"T5557_GetRfDllInfo", nullptr, [](char* o, char*, char*) { return T5557_GetRfDllInfo(o); }, 1, {}},
      {"T5557_ReadDataCard_EX", nullptr, [](char*, char* r, char*) { return T5557_ReadDataCard_EX(r, 0, 0, nullptr); }, 1, kDataCardRead},
      {"T5557_MakeOfficeCard", nullptr, [](char* o, char*, char*) {
         return T5557_MakeOfficeCard(o, 0, "1203", "2026-03-01", "2026-12-31", "08:00", "12:00", "", "",
                                     nullptr, nullptr, 7);
       }, 1, kMake},
      {"T5557_MakeManageCard", nullptr, [](char* o, char*, char*) { return T5557_MakeManageCard(o, 0, 0, 0, 0, 0); }, 1, kMake},
      {"T5557_MakeUpdateCard", nullptr, [](char* o, char*, char*) { return T5557_MakeUpdateCard(o); }, 1, kMake},
      {"T5557_DS2460Read", nullptr, [](char*, char*, char*) {
         uint8_t bytes[4];
         // Logged by the size_t Range overload, so the address appears in hex: "0x10+4".
         return T5557_DS2460Read(0x10, 4, bytes);
       }, 1, {"ReadCoprocessor 0x10+4"}},
      {"T5557_DS2460Write", nullptr, [](char*, char*, char*) {
         const uint8_t bytes[4] = {1, 2, 3, 4};
         return T5557_DS2460Write(0x10, 4, bytes);
       }, 1, {"WriteCoprocessor 0x10+4"}},
      {"T5557_Diagnose", nullptr, [](char*, char* r, char* i) { return T5557_Diagnose(r, i); }, -5,
       kDataCardRead + kCardRead},
      {"T5557_DownloadRoomData, memory device", AttachDevice, [](char*, char*, char*) {
         // No card is read or written here: the device record, a 50 ms pause, the 64-byte header
         // at 0x4000, then the entries at 0x4040.
         return T5557_DownloadRoomData(2, kRooms);
       }, 1,
       {"ProbeMemoryDevice", "ProbeMemoryDevice", "SendDeviceRecord", "Pause 50",
        "WriteDeviceMemory 0x4000+64", "WriteDeviceMemory 0x4040+32", "Beep 3"}},
      {"T5557_DownloadRoomData, packets", nullptr, [](char*, char*, char*) {
         // The probe fails, so the card is read and a card is written, then after a 1000 ms pause
         // come the wake packet 255, the header packet 0, and one table packet for the two
         // entries.
         return T5557_DownloadRoomData(2, kRooms);
       }, 1,
       Calls{"ProbeMemoryDevice"} + kCardRead + kMake +
           Calls{"EndCardOperation", "Pause 1000", "SendPacket 255", "SendPacket 0", "SendPacket 1", "Beep 3"}},
      // Variants of the paths above.
      {"T5557_ReadRom, card without a password", PlainWriteCard, [](char* o, char*, char*) { return T5557_ReadRom(o); }, 1,
       kCardRead + Calls{"WriteBlocks 1+1", "WriteBlocks 2+1", "WriteBlocks 3+1", "EndCardOperation", "Pause 100"}},
      {"T5557_MakeGuestCard, card without a password", PlainWriteCard, [](char* o, char*, char*) {
         return T5557_MakeGuestCard(o, 'A', 0, "1203", "2026-03-01 14:00", "2026-03-03 12:00", 0);
       }, 1, kSameCard + Calls{"WriteBlocks 1+7"}},
      {"T5557_MakeGuestCard, write refused", [](RecordingReader& r) { r.refuseWrites = true; }, [](char* o, char*, char*) {
         // The write is tried once and refused, then the alarm tone 12 sounds and the call returns
         // -5.
         return T5557_MakeGuestCard(o, 'A', 0, "1203", "2026-03-01 14:00", "2026-03-03 12:00", 0);
       }, -5, kMake + Calls{"Beep 12"}},
      {"T5557_MakeGuestCard, card swapped", [](RecordingReader& r) { r.card->identifier[3] ^= 1; }, [](char* o, char*, char*) {
         // The re-read identifier differs from the one read before, so no write is attempted at
         // all.
         return T5557_MakeGuestCard(o, 'A', 0, "1203", "2026-03-01 14:00", "2026-03-03 12:00", 0);
       }, -5, kSameCard + Calls{"Beep 12"}},
      {"T5557_MakeInstallCard, type out of range", nullptr, [](char* o, char*, char*) {
         // The type is rejected with -8 before any reader call.
         return T5557_MakeInstallCard(o, '1', 12, "1203", 3, 0, 0);
       }, -8, {}},
      {"T5557_GetCardInformation, stored", nullptr, [](char*, char*, char* i) { return T5557_GetCardInformation(i, 1, 0, nullptr); }, -3, {}},
      {"T5557_ReadDataCard_EX, stored", nullptr, [](char*, char* r, char*) { return T5557_ReadDataCard_EX(r, 1, 0, nullptr); }, 1, {}},
  };
  // Each case starts from the same state: the default system code, a blank card, no memory device,
  // writes allowed and a fresh ReadRom. The log is cleared after that setup, so only the export's
  // own calls are compared.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset because some exports, such as T5557_Initialization, change the system code.
    State().systemCode = kDefaultSystemCode;
    recorder_->card = RecordingReader::Card{kIdentifier, {}};
    recorder_->memoryDevice = false;
    recorder_->refuseWrites = false;
    ASSERT_EQ(T5557_ReadRom(cardNumber_), T5557_OK);
    if (c.before) c.before(*recorder_);
    recorder_->calls.clear();
    EXPECT_EQ(c.call(out_, record_, info_), c.result);
    EXPECT_EQ(recorder_->calls, c.calls);
  }
  // Nothing reached the emulated reader.
  EXPECT_FALSE(reader_.Card().has_value());
  // Both success and alarm tones went only to the recorder.
  EXPECT_EQ(reader_.ToneCount(kToneSuccess) + reader_.ToneCount(kToneAlarm), 0);
}

}  // namespace
}  // namespace t5557
