// The exported T5557_* functions: argument checks and the frame around the card modules.
#include "t5557encoder/t5557encoder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>
#include <thread>

#include "t5557encoder/card_io.h"
#include "t5557encoder/card_kinds.h"
#include "t5557encoder/conversions.h"
#include "t5557encoder/emulated_reader.h"
#include "t5557encoder/library_state.h"

using namespace t5557;

namespace {

constexpr int kReaderDone = 1;
constexpr size_t kReaderVersionSize = 30;

// Version and information texts (GBK). The information text reads
// "当前版本:        V2.90;               最后修改日期:    2007.01.23;               修改人:          .
//               特征:                1. 增加了退房卡."
constexpr char kDllVersion[8] = {'V', '2', '.', '9', '0', 0, 0, 0};
constexpr std::string_view kDllInfo =
    "\xB5\xB1\xC7\xB0\xB0\xE6\xB1\xBE:        V2.90;               "
    "\xD7\xEE\xBA\xF3\xD0\xDE\xB8\xC4\xC8\xD5\xC6\xDA:    2007.01.23;               "
    "\xD0\xDE\xB8\xC4\xC8\xCB:          .               "
    "\xCC\xD8\xD5\xF7:                1. \xD4\xF6\xBC\xD3\xC1\xCB\xCD\xCB\xB7\xBF\xBF\xA8.";
constexpr size_t kDllInfoSize = 2000;

// Marker blocks written to a plain-write card when it is read, around the system code.
constexpr Block kPlainMarkerBefore = {0x55, 0xAA, 0x55, 0xAA};
constexpr Block kPlainMarkerAfter = {0xAA, 0x55, 0xAA, 0x55};
constexpr auto kPlainMarkerPause = std::chrono::milliseconds(100);

// No exception may cross into a C caller; the reader's state files are the only thing that
// can throw, so a throw is a reader failure.
template <class Body>
int16_t Guarded(Body body) noexcept {
  try {
    return static_cast<int16_t>(body());
  } catch (...) {
    return T5557_ERR_CARD;
  }
}

template <class... Pointers>
bool AnyNull(const Pointers*... pointers) {
  return ((pointers == nullptr) || ...);
}

uint8_t LowByte(int32_t value) { return static_cast<uint8_t>(value); }
int16_t Low16(int32_t value) { return static_cast<int16_t>(value); }

int WriteKind(char* cardNumber, const std::optional<CardData>& data) {
  if (!data) return T5557_ERR_ARGUMENT;
  return CardWrite(cardNumber, *data);
}

// Client and update cards carry the factory pair, so every reader of the system reads them.
void UseFactoryPair() {
  State().systemCode[2] = kFactoryPair[0];
  State().systemCode[3] = kFactoryPair[1];
}

void WritePlainMarkers(EmulatedReader& reader) {
  reader.WriteBlocks(kPlainMarkerBefore, 1, 1);
  reader.WriteBlocks(State().systemCode, 2, 1);
  reader.WriteBlocks(kPlainMarkerAfter, 3, 1);
  reader.EndCardOperation();
  std::this_thread::sleep_for(kPlainMarkerPause);
}

}  // namespace

// --- Frame ---

T5557_EXPORT(int16_t) T5557_Initialization(const char* systemCode) {
  if (AnyNull(systemCode)) return T5557_ERR_ARGUMENT;
  Code code;
  HexToBytes(systemCode, code);
  for (uint8_t& b : code) b ^= kSystemCodeMask;
  State().systemCode = code;
  return T5557_OK;
}

T5557_EXPORT(int16_t) T5557_OpenPort(int32_t port) {
  return Guarded([&] { return EmulatedReader().OpenPort(port) == kReaderDone ? T5557_OK : T5557_ERR_PORT; });
}

T5557_EXPORT(int16_t) T5557_ClosePort(int32_t) {
  Guarded([] { return EmulatedReader().ClosePort(); });
  return T5557_OK;
}

T5557_EXPORT(int16_t) T5557_BeepOk(void) {
  return Guarded([] { return EmulatedReader().Beep(kToneSuccess); });
}

T5557_EXPORT(int16_t) T5557_BeepAlarm(void) {
  return Guarded([] { return EmulatedReader().Beep(kToneAlarm); });
}

T5557_EXPORT(int16_t) T5557_BeepFailure(void) { return T5557_ERR_ACCESS; }

T5557_EXPORT(int16_t) T5557_GetRfRwVersion(char* version) {
  if (AnyNull(version)) return T5557_ERR_ARGUMENT;
  std::memset(version, 0, kReaderVersionSize);
  return Guarded([&] { return EmulatedReader().ReadVersion(std::span(version, kReaderVersionSize)); });
}

T5557_EXPORT(int16_t) T5557_GetRfDllVersion(char* version) {
  if (AnyNull(version)) return T5557_ERR_ARGUMENT;
  std::memcpy(version, kDllVersion, sizeof kDllVersion);
  return T5557_OK;
}

T5557_EXPORT(int16_t) T5557_GetRfDllInfo(char* info) {
  if (AnyNull(info)) return T5557_ERR_ARGUMENT;
  std::memset(info, 0, kDllInfoSize);
  std::memcpy(info, kDllInfo.data(), kDllInfo.size());
  return T5557_OK;
}

// --- Reading ---

T5557_EXPORT(int16_t) T5557_ReadRom(char* cardNumber) {
  if (AnyNull(cardNumber)) return T5557_ERR_ARGUMENT;
  return Guarded([&] {
    CardImage decoded;
    if (int result = CardRead(decoded, false); result != T5557_OK) return result;
    std::memcpy(cardNumber, State().cardNumber.data(), T5557_CARD_NUMBER_SIZE);
    if (State().plainWrite) {
      EmulatedReader reader;
      WritePlainMarkers(reader);
    }
    return T5557_OK;
  });
}

// --- Making cards ---

T5557_EXPORT(int16_t) T5557_MakeGuestCard(char* cardNumber, int32_t building, int32_t,
                                         const char* room, const char* start, const char* end,
                                         int32_t flags) {
  if (AnyNull(cardNumber, room, start, end)) return T5557_ERR_ARGUMENT;
  return Guarded([&] {
    return WriteKind(cardNumber, GuestCardData(LowByte(building), room, start, end, LowByte(flags)));
  });
}

T5557_EXPORT(int16_t) T5557_MakeFloorCard(char* cardNumber, int32_t building, int32_t firstFloor,
                                         int32_t lastFloor, const char* period1Begin,
                                         const char* period1End, const char* period2Begin,
                                         const char* period2End, const char* period3Begin,
                                         const char* period3End, int32_t, const char* endDate) {
  if (AnyNull(cardNumber, period1Begin, period1End, period2Begin, period2End, period3Begin,
              period3End, endDate))
    return T5557_ERR_ARGUMENT;
  return Guarded([&] {
    std::array<const char*, 6> times = {period1Begin, period1End, period2Begin,
                                        period2End,   period3Begin, period3End};
    return WriteKind(cardNumber, FloorCardData(State().systemCode, LowByte(building),
                                               LowByte(firstFloor), LowByte(lastFloor), times,
                                               endDate));
  });
}

T5557_EXPORT(int16_t) T5557_MakeBuildingCard(char* cardNumber, int32_t building, int32_t,
                                            const char* endDate) {
  if (AnyNull(cardNumber, endDate)) return T5557_ERR_ARGUMENT;
  return Guarded([&] { return WriteKind(cardNumber, BuildingCardData(LowByte(building), endDate)); });
}

T5557_EXPORT(int16_t) T5557_MakeEmergentCard(char* cardNumber, int32_t, const char* endDate) {
  if (AnyNull(cardNumber, endDate)) return T5557_ERR_ARGUMENT;
  return Guarded([&] { return WriteKind(cardNumber, EmergencyCardData(endDate)); });
}

T5557_EXPORT(int16_t) T5557_MakeChiefCard(char* cardNumber, int32_t, const char* endDate) {
  if (AnyNull(cardNumber, endDate)) return T5557_ERR_ARGUMENT;
  return Guarded([&] { return WriteKind(cardNumber, ChiefCardData(endDate)); });
}

T5557_EXPORT(int16_t) T5557_MakeLostCard(char* cardNumber, const char* lostCardNumber) {
  if (AnyNull(cardNumber, lostCardNumber)) return T5557_ERR_ARGUMENT;
  return Guarded([&] { return CardWrite(cardNumber, LostCardData(lostCardNumber)); });
}

T5557_EXPORT(int16_t) T5557_MakeUnLostCard(char* cardNumber, const char* cardNumberText) {
  if (AnyNull(cardNumber, cardNumberText)) return T5557_ERR_ARGUMENT;
  return Guarded([&] { return CardWrite(cardNumber, UnLostCardData(cardNumberText)); });
}

T5557_EXPORT(int16_t) T5557_MakeTimeCard(char* cardNumber, const char* dateTime) {
  if (AnyNull(cardNumber, dateTime)) return T5557_ERR_ARGUMENT;
  return Guarded([&] { return WriteKind(cardNumber, TimeCardData(dateTime)); });
}

T5557_EXPORT(int16_t) T5557_MakeInstallCard(char* cardNumber, int32_t building, int32_t floor,
                                           const char* room, int32_t installType,
                                           int32_t buildingSwitch, int32_t) {
  if (AnyNull(cardNumber, room)) return T5557_ERR_ARGUMENT;
  return Guarded([&] {
    return WriteKind(cardNumber, InstallCardData(LowByte(building), LowByte(floor), room,
                                                 Low16(installType), Low16(buildingSwitch)));
  });
}

T5557_EXPORT(int16_t) T5557_MakeDataCard(char* cardNumber) {
  if (AnyNull(cardNumber)) return T5557_ERR_ARGUMENT;
  return Guarded([&] { return CardWrite(cardNumber, DataCardData()); });
}

T5557_EXPORT(int16_t) T5557_MakeStopCard(char* cardNumber) {
  if (AnyNull(cardNumber)) return T5557_ERR_ARGUMENT;
  return Guarded([&] { return CardWrite(cardNumber, StopCardData()); });
}

T5557_EXPORT(int16_t) T5557_MakeClientCard(const char* accessCode, const char* systemCode) {
  if (AnyNull(accessCode, systemCode)) return T5557_ERR_ARGUMENT;
  // strncmp stops at a short text's terminator, which never matches a digit of the code.
  if (std::strncmp(accessCode, kClientAccessCode.data(), kClientAccessCode.size()) != 0)
    return T5557_ERR_ACCESS;
  return Guarded([&] {
    CardData data = ClientCardData(systemCode);
    UseFactoryPair();
    return CardWrite(nullptr, data);
  });
}

T5557_EXPORT(int16_t) T5557_MakeCheckoutCard(char* cardNumber, int32_t building,
                                            int32_t firstFloor, int32_t lastFloor,
                                            int32_t allFloors, int32_t wholeBuilding, int32_t,
                                            const char* endDate) {
  if (AnyNull(cardNumber, endDate)) return T5557_ERR_ARGUMENT;
  return Guarded([&] {
    return WriteKind(cardNumber, CheckoutCardData(LowByte(building), LowByte(firstFloor),
                                                  LowByte(lastFloor), Low16(allFloors) != 0,
                                                  Low16(wholeBuilding) != 0, endDate));
  });
}

T5557_EXPORT(int16_t) T5557_MakeOfficeCard(char* cardNumber, int32_t, const char* room,
                                          const char* startDate, const char* endDate,
                                          const char* period1Begin, const char* period1End,
                                          const char* period2Begin, const char* period2End,
                                          const char*, const char*, int32_t officeByte) {
  if (AnyNull(cardNumber, room, startDate, endDate, period1Begin, period1End, period2Begin,
              period2End))
    return T5557_ERR_ARGUMENT;
  return Guarded([&] {
    std::array<const char*, 4> times = {period1Begin, period1End, period2Begin, period2End};
    return WriteKind(cardNumber,
                     OfficeCardData(room, startDate, endDate, times, LowByte(officeByte)));
  });
}

T5557_EXPORT(int16_t) T5557_MakeManageCard(char* cardNumber, int32_t, int32_t, int32_t, int32_t,
                                          int32_t) {
  if (AnyNull(cardNumber)) return T5557_ERR_ARGUMENT;
  return Guarded([&] { return CardWrite(cardNumber, ManageCardData()); });
}

T5557_EXPORT(int16_t) T5557_MakeUpdateCard(char* cardNumber) {
  if (AnyNull(cardNumber)) return T5557_ERR_ARGUMENT;
  return Guarded([&] {
    UseFactoryPair();
    return CardWrite(cardNumber, UpdateCardData());
  });
}
