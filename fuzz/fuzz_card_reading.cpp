// Any card and any lock data card on the reader, through the card library's reading exports:
// every text they write ends inside its field, and nothing is written past a record. The first
// 32 bytes are the card (identifier, then blocks 1 to 7), the rest the data card.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <memory>
#include <vector>

#include "t5557encoder/constants.h"
#include "t5557encoder/library_state.h"
#include "t5557encoder/t5557encoder.h"
#include "tests/t5557encoder/recording_reader.h"

namespace {

constexpr size_t kGuard = 64;
constexpr char kUntouched = '\x5A';

// A record with guard bytes after it that no call may touch.
struct Record {
  explicit Record(size_t size) : size(size), bytes(size + kGuard, kUntouched) {}
  char* data() { return bytes.data(); }
  void CheckGuard() const {
    for (size_t i = size; i < bytes.size(); ++i)
      if (bytes[i] != kUntouched) std::abort();
  }
  // A text field of `length` bytes at `offset` holds its terminator.
  void CheckText(size_t offset, size_t length) const {
    if (std::memchr(bytes.data() + offset, '\0', length) == nullptr) std::abort();
  }
  size_t size;
  std::vector<char> bytes;
};

void CheckInformation(const Record& info) {
  info.CheckGuard();
  info.CheckText(T5557_INFO_CARD_NUMBER, T5557_CARD_NUMBER_SIZE);
  info.CheckText(T5557_INFO_MASK, 13);
  info.CheckText(T5557_INFO_START, T5557_DATE_TIME_SIZE);
  info.CheckText(T5557_INFO_END, T5557_DATE_TIME_SIZE);
  for (int i = 0; i < 6; ++i)
    info.CheckText(T5557_INFO_TIME1 + i * T5557_INFO_TIME_STEP, T5557_TIME_SIZE);
  info.CheckText(T5557_INFO_LISTED_CARD, T5557_CARD_NUMBER_SIZE);
  info.CheckText(T5557_INFO_SYSTEM_CODE, 9);
  info.CheckText(T5557_INFO_CLIENT_CODE, 9);
}

void CheckDataRecord(const Record& data) {
  data.CheckGuard();
  data.CheckText(T5557_DATA_ROOM_CODE, T5557_ROOM_CODE_SIZE);
  data.CheckText(T5557_DATA_MASK, 13);
  data.CheckText(T5557_DATA_SYSTEM_CODE, 9);
  data.CheckText(T5557_DATA_CUT_OFF, T5557_DATE_TIME_SIZE);
  data.CheckText(T5557_DATA_LOCK_TIME, T5557_DATE_TIME_SIZE);
  data.CheckText(T5557_DATA_LAST_CARD, T5557_CARD_NUMBER_SIZE);
  for (int i = 0; i < T5557_DATA_LISTED_COUNT; ++i)
    data.CheckText(T5557_DATA_LISTED_CARDS + i * T5557_CARD_NUMBER_SIZE, T5557_CARD_NUMBER_SIZE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 32 || size > 32 + t5557::kDataCardSize) return 0;
  // The library keeps the copy of the last card read in its reader folder.
  static const bool folderSet = [] {
    auto folder = std::filesystem::temp_directory_path() /
                  ("fuzz_card_reading." + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return ::setenv("T5557_READER_DIR", folder.c_str(), 1) == 0;
  }();
  (void)folderSet;
  auto reader = std::make_shared<t5557::RecordingReader>();
  t5557::RecordingReader::Card card;
  std::memcpy(card.identifier.data(), data, 4);
  std::memcpy(card.blocks.data(), data + 4, 28);
  reader->card = card;
  reader->dataCard.assign(data + 32, data + size);
  t5557::State() = t5557::LibraryState{};
  t5557::State().kernel.pause = [](std::chrono::milliseconds) {};
  t5557::State().reader = reader;

  Record number(T5557_CARD_NUMBER_SIZE);
  int read = T5557_ReadRom(number.data());
  number.CheckGuard();
  if (read == 1) number.CheckText(0, T5557_CARD_NUMBER_SIZE);

  for (uint32_t key : {0u, t5557::kServiceKey}) {
    Record info(T5557_INFO_SIZE), image(T5557_IMAGE_TEXT_SIZE);
    T5557_GetCardInformation(info.data(), 1, key, image.data());
    CheckInformation(info);
    image.CheckGuard();

    Record record(T5557_DATA_RECORD_SIZE), dump(T5557_DATA_DUMP_SIZE);
    T5557_ReadDataCard_EX(record.data(), 0, key, dump.data());
    CheckDataRecord(record);
    dump.CheckGuard();
  }

  Record building(1), room(T5557_ROOM_CODE_SIZE), when(T5557_DATE_TIME_SIZE),
      listed(T5557_CARD_NUMBER_SIZE);
  int16_t type = 0;
  for (int i = 0; i < 2000 && T5557_ReadOneOpenDoorRecord(building.data(), room.data(), &type,
                                                          when.data(), listed.data()) == 1;
       ++i) {
    if (type < 0 || type > 15) std::abort();
    room.CheckText(0, T5557_ROOM_CODE_SIZE);
    when.CheckText(0, T5557_DATE_TIME_SIZE);
    listed.CheckText(0, T5557_CARD_NUMBER_SIZE);
    for (const Record* r : {&building, &room, &when, &listed}) r->CheckGuard();
  }

  Record diagnosisData(T5557_DATA_RECORD_SIZE), diagnosisInfo(T5557_INFO_SIZE);
  T5557_Diagnose(diagnosisData.data(), diagnosisInfo.data());
  CheckDataRecord(diagnosisData);
  CheckInformation(diagnosisInfo);
  return 0;
}
