// The exported T5557_* functions: argument checks and the frame around the card modules.
#include "t5557encoder/t5557encoder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>

#include "t5557encoder/card_information.h"
#include "t5557encoder/card_io.h"
#include "t5557encoder/card_kinds.h"
#include "t5557encoder/conversions.h"
#include "t5557encoder/diagnosis.h"
#include "t5557encoder/library_state.h"
#include "t5557encoder/lock_data.h"
#include "t5557encoder/named_data.h"
#include "t5557encoder/reader.h"
#include "t5557encoder/record_fields.h"
#include "t5557encoder/room_download.h"

using namespace t5557;

namespace {

// Bytes of the caller's buffer that T5557_GetRfRwVersion clears and lends to the reader; the
// caller must supply at least this many.
constexpr size_t kReaderVersionSize = 30;

// Version and information texts (GBK). The information text reads
// "当前版本:        V2.90;               最后修改日期:    2007.01.23;               修改人:          .
//               特征:                1. 增加了退房卡."
constexpr char kDllVersion[8] = {'V', '2', '.', '9', '0', 0, 0, 0};
// As a string_view it carries no terminator of its own; T5557_GetRfDllInfo gets one by zeroing the
// buffer first.
constexpr std::string_view kDllInfo =
    "\xB5\xB1\xC7\xB0\xB0\xE6\xB1\xBE:        V2.90;               "
    "\xD7\xEE\xBA\xF3\xD0\xDE\xB8\xC4\xC8\xD5\xC6\xDA:    2007.01.23;               "
    "\xD0\xDE\xB8\xC4\xC8\xCB:          .               "
    "\xCC\xD8\xD5\xF7:                1. \xD4\xF6\xBC\xD3\xC1\xCB\xCD\xCB\xB7\xBF\xBF\xA8.";
// Size assumed for the caller's info buffer, well over the text's length, so the zeros left after
// the text terminate it.
constexpr size_t kDllInfoSize = 2000;

// Marker blocks written to a plain-write card when it is read, around the system code.
constexpr Block kPlainMarkerBefore = {0x55, 0xAA, 0x55, 0xAA};
// Block 1 takes the marker before, block 2 the state's system code and block 3 the marker after,
// one block each.
constexpr Block kPlainMarkerAfter = {0xAA, 0x55, 0xAA, 0x55};
// Wait after the marker write is ended, before the reader gets its next command.
constexpr auto kPlainMarkerPause = std::chrono::milliseconds(100);

// No exception may cross into a C caller; the reader's state is the only thing that can throw,
// so a throw is a failure of the reader: `unreachable`, a card failure unless said otherwise.
template <class Body>
int16_t Guarded(Body body, int unreachable = T5557_ERR_CARD) noexcept {
  // The body's int result is narrowed to int16_t; any thrown type, not only std::exception, turns
  // into `unreachable`.
  try {
    return static_cast<int16_t>(body());
  } catch (...) {
    return static_cast<int16_t>(unreachable);
  }
}

// True when at least one pointer is null; the fold over || stops at the first null one.
template <class... Pointers>
bool AnyNull(const Pointers*... pointers) {
  return ((pointers == nullptr) || ...);
}

// Keeps only the low 8 bits: a building of 258 becomes 2, and -1 becomes 255.
uint8_t LowByte(int32_t value) { return static_cast<uint8_t>(value); }
// Keeps the low 16 bits, so 0x10001 becomes 1, and a switch passed as 0x10000 becomes 0 and counts
// as off.
int16_t Low16(int32_t value) { return static_cast<int16_t>(value); }

// An empty optional means the card-data builder refused its inputs; that becomes an argument error
// before the reader is touched.
int WriteKind(char* cardNumber, const std::optional<CardData>& data) {
  if (!data) return T5557_ERR_ARGUMENT;
  return CardWrite(LibraryReader(), cardNumber, *data);
}

// Client and update cards carry the factory pair, so every reader of the system reads them.
void UseFactoryPair() {
  // The change stays in the shared state, so later writes also carry the pair until
  // T5557_Initialization or T5557_ReadSystemPas sets the system code again.
  State().systemCode[2] = kFactoryPair[0];
  State().systemCode[3] = kFactoryPair[1];
}

// Runs after a successful read of a plain-write card: three block writes in order, then the card
// operation is ended and the library pauses.
void WritePlainMarkers(Reader& reader) {
  reader.WriteBlocks(kPlainMarkerBefore, 1, 1);
  reader.WriteBlocks(State().systemCode, 2, 1);
  reader.WriteBlocks(kPlainMarkerAfter, 3, 1);
  reader.EndCardOperation();
  Pause(kPlainMarkerPause);
}

// --- Reading ---

std::span<uint8_t, kDataCardSize> DataCardBuffer() { return State().dataCard; }

// Copies the hex text with its terminator; nothing bounds the copy, so `out` must hold the whole
// text plus one byte.
void PutHex(char* out, std::span<const uint8_t> bytes) {
  std::string text = BytesToHex(bytes);
  std::memcpy(out, text.c_str(), text.size() + 1);
}

// The live card read of T5557_ReadRom; a card that takes no password gets its marker blocks.
int ReadCardNumber(Reader& reader, char* cardNumber) {
  CardImage decoded;
  // The live card is read, never stored data; the `false` is the flag that
  // T5557_GetCardInformation sets from a nonzero `stored`.
  int result = CardRead(reader, decoded, false);
  if (result == T5557_OK) {
    // CardRead leaves the number in the shared state; exactly T5557_CARD_NUMBER_SIZE bytes go to
    // the caller.
    std::memcpy(cardNumber, State().cardNumber.data(), T5557_CARD_NUMBER_SIZE);
    if (State().plainWrite) WritePlainMarkers(reader);
  }
  return result;
}

// The system code that the client card on the reader carries; -4 for a card of another kind,
// -3 when its own key does not check.
int ReadClientCode(Reader& reader, Code& code) {
  CardImage decoded;
  if (int result = CardRead(reader, decoded, false); result != T5557_OK) return result;
  // The kind byte is checked before decoding, so a card of another kind gives -4 even when it
  // would not decode.
  if (decoded[kKindByte] != static_cast<uint8_t>(CardKind::kClient)) return T5557_ERR_KIND;
  auto carried = DecodeClientCard(decoded);
  if (!carried) return T5557_ERR_NOT_VALID;
  code = *carried;
  return T5557_OK;
}

// A read result other than kReaderDone is passed on unchanged; only success beeps and becomes
// T5557_OK. The card and its used length land in the shared state.
int ReadDataCardIntoState() {
  Reader& reader = LibraryReader();
  int result = ReadLockDataCard(reader, DataCardBuffer(), State().dataCardLength);
  if (result != kReaderDone) return result;
  reader.Beep(kToneSuccess);
  return T5557_OK;
}

// --- Room download ---

std::vector<RoomEntry> RoomTable(int count, const T5557_ROOM* rooms) {
  // Takes `count` entries from `rooms` in order, so the caller must check both; building and floor
  // keep their low bytes, and the room text goes with its full field size.
  std::vector<RoomEntry> table;
  for (int i = 0; i < count; ++i)
    table.push_back(MakeRoomEntry(LowByte(rooms[i].building), LowByte(rooms[i].floor),
                                  rooms[i].room, sizeof rooms[i].room));
  return table;
}

// Sets the device clock with a time card on the card on the reader.
int MakeClockTimeCard() {
  // Reads the number of the card on the reader, then writes to that card a time card holding the
  // current local time from the kernel services, through the exported T5557_MakeTimeCard and its
  // checks.
  char number[T5557_CARD_NUMBER_SIZE];
  T5557_ReadRom(number);
  std::string now = DateTimeText(State().kernel.localTime());
  return T5557_MakeTimeCard(number, now.c_str());
}

}  // namespace

// --- Frame ---

T5557_EXPORT(int16_t) T5557_Initialization(const char* systemCode) {
  if (AnyNull(systemCode)) return T5557_ERR_ARGUMENT;
  // Only the state changes and no reader is touched, so this can come before T5557_OpenPort; every
  // later card write uses the stored code.
  State().systemCode = InternalSystemCode(systemCode);
  return T5557_OK;
}

// A reader whose state cannot be reached is a port that does not open.
T5557_EXPORT(int16_t) T5557_OpenPort(int32_t port) {
  // Any reader result other than kReaderDone becomes T5557_ERR_PORT, as does a throw.
  return Guarded(
      [&] { return LibraryReader().OpenPort(port) == kReaderDone ? T5557_OK : T5557_ERR_PORT; },
      T5557_ERR_PORT);
}

T5557_EXPORT(int16_t) T5557_ClosePort(int32_t) {
  // The port number is ignored and the reader's result or a throw is dropped, so the call always
  // reports T5557_OK.
  Guarded([] { return LibraryReader().ClosePort(); });
  return T5557_OK;
}

T5557_EXPORT(int16_t) T5557_BeepOk(void) {
  return Guarded([] { return LibraryReader().Beep(kToneSuccess); });
}

T5557_EXPORT(int16_t) T5557_BeepAlarm(void) {
  return Guarded([] { return LibraryReader().Beep(kToneAlarm); });
}

T5557_EXPORT(int16_t) T5557_BeepFailure(void) { return T5557_ERR_ACCESS; }

T5557_EXPORT(int16_t) T5557_GetRfRwVersion(char* version) {
  if (AnyNull(version)) return T5557_ERR_ARGUMENT;
  // Clearing all 30 bytes first leaves the text terminated when the reader writes fewer.
  std::memset(version, 0, kReaderVersionSize);
  return Guarded([&] { return LibraryReader().ReadVersion(std::span(version, kReaderVersionSize)); });
}

T5557_EXPORT(int16_t) T5557_GetRfDllVersion(char* version) {
  if (AnyNull(version)) return T5557_ERR_ARGUMENT;
  // All 8 bytes are copied, so the text arrives with its zero padding as terminator.
  std::memcpy(version, kDllVersion, sizeof kDllVersion);
  return T5557_OK;
}

T5557_EXPORT(int16_t) T5557_GetRfDllInfo(char* info) {
  if (AnyNull(info)) return T5557_ERR_ARGUMENT;
  // The buffer is zeroed over 2000 bytes before the shorter text goes in, which supplies the
  // terminator.
  std::memset(info, 0, kDllInfoSize);
  std::memcpy(info, kDllInfo.data(), kDllInfo.size());
  return T5557_OK;
}

// --- Reading ---

T5557_EXPORT(int16_t) T5557_ReadRom(char* cardNumber) {
  if (AnyNull(cardNumber)) return T5557_ERR_ARGUMENT;
  return Guarded([&] { return ReadCardNumber(LibraryReader(), cardNumber); });
}

T5557_EXPORT(int16_t) T5557_GetCardInformation(char* record, int32_t stored, uint32_t key,
                                              char* imageText) {
  if (AnyNull(record)) return T5557_ERR_ARGUMENT;
  // The record is cleared before the read, so every failure leaves it all zeros.
  std::memset(record, 0, T5557_INFO_SIZE);
  return Guarded([&]() -> int {
    CardImage decoded;
    // A nonzero `stored` becomes CardRead's flag; the card number for the record is then taken
    // from the state that CardRead fills.
    if (int result = CardRead(LibraryReader(), decoded, stored != 0); result != T5557_OK)
      return result;
    // A card whose system code does not match the state's gives -3 even though it read well.
    auto card = CheckSystemCode(decoded, State().systemCode);
    if (!card) return T5557_ERR_NOT_VALID;
    // Only the service key adds the service fields to the record and, when a buffer is given, the
    // hex of the decoded image.
    bool service = key == kServiceKey;
    FillInformationRecord(*card, State().cardNumber.data(), record, service);
    if (service && imageText) PutHex(imageText, decoded);
    return T5557_OK;
  });
}

T5557_EXPORT(int16_t) T5557_ReadSystemPas(char* systemCode) {
  if (AnyNull(systemCode)) return T5557_ERR_ARGUMENT;
  return Guarded([&]() -> int {
    Reader& reader = LibraryReader();
    Code code;
    int result = ReadClientCode(reader, code);
    // The card operation is ended whether the read worked or not, before the result is looked at.
    reader.EndCardOperation();
    if (result != T5557_OK) return result;
    // The code read replaces the state's system code, so later card writes use it as if it had
    // been given to T5557_Initialization.
    State().systemCode = code;
    PutText(systemCode, 0, SystemCodeDigits(code));
    return T5557_OK;
  });
}

// The argument is ignored; the card goes into the shared state for T5557_ReadOneOpenDoorRecord.
T5557_EXPORT(int16_t) T5557_ReadDataCard(int32_t) {
  return Guarded([] { return ReadDataCardIntoState(); });
}

T5557_EXPORT(int16_t) T5557_ReadDataCard_EX(char* record, int32_t stored, uint32_t key,
                                           char* dump) {
  // `record` and `dump` may be null; the record is cleared up front, so a failed read leaves
  // zeros.
  if (record) std::memset(record, 0, T5557_DATA_RECORD_SIZE);
  return Guarded([&]() -> int {
    LibraryState& state = State();
    state.dataCard.fill(0);
    auto folder = NamedDataFolder();
    // A nonzero `stored` replays the data last saved under the named data and takes the full card
    // size as used length; otherwise the live card is read and its used part saved for a later
    // replay.
    if (stored != 0) {
      LoadNamedData("OpenRecord", "Data", state.dataCard, folder);
      state.dataCardLength = kDataCardSize;
    } else {
      if (int result = ReadDataCardIntoState(); result != T5557_OK) return result;
      StoreNamedData("OpenRecord", "Data", std::span(state.dataCard).first(state.dataCardLength),
                     folder);
    }
    // Restarts the record walk, so T5557_ReadOneOpenDoorRecord begins again at the first record.
    state.recordCursor = FirstOpenDoorRecord(DataCardBuffer());
    bool service = key == kServiceKey;
    if (service && dump) PutHex(dump, state.dataCard);
    if (record) FillDataCardRecord(DataCardBuffer(), record, service);
    return T5557_OK;
  });
}

T5557_EXPORT(int16_t) T5557_ReadOneOpenDoorRecord(char* building, char* roomCode, int16_t* type,
                                                 char* dateTime, char* cardNumber) {
  // Needs an earlier data card read; each call moves the shared cursor past at least one record
  // and returns T5557_ERR_NO_RECORD once the used length is passed.
  if (AnyNull(building, roomCode, dateTime, cardNumber) || !type) return T5557_ERR_ARGUMENT;
  LibraryState& state = State();
  auto record = NextOpenDoorRecord(DataCardBuffer(), state.dataCardLength, state.recordCursor);
  if (!record) return T5557_ERR_NO_RECORD;
  *type = static_cast<int16_t>(record->type);
  *building = static_cast<char>(state.dataCard[kLockBuilding]);
  // `roomCode` must hold 7 chars, the six of the lock's room code and a terminator; `building`
  // gets one char and no terminator.
  std::memcpy(roomCode, &state.dataCard[kLockRoomCode], 6);
  roomCode[6] = '\0';
  PutText(dateTime, 0, DateTimeText(record->time));
  // Types 0 and 7 are not opened by a card.
  bool by_card = record->type != 0 && record->type != 7;
  PutText(cardNumber, 0, by_card ? CardNumberText(record->identifier) : std::string(16, '0'));
  return T5557_OK;
}

T5557_EXPORT(int16_t) T5557_DS2460Read(int32_t address, int32_t length, uint8_t* buffer) {
  if (AnyNull(buffer)) return T5557_ERR_ARGUMENT;
  return Guarded([&] {
    // Address and length keep only their low bytes, so at most 255 bytes move and a length of 256
    // moves none; `buffer` must hold that many.
    return LibraryReader().ReadCoprocessor(LowByte(address), std::span(buffer, LowByte(length)));
  });
}

T5557_EXPORT(int16_t) T5557_DS2460Write(int32_t address, int32_t length, const uint8_t* buffer) {
  if (AnyNull(buffer)) return T5557_ERR_ARGUMENT;
  return Guarded([&] {
    return LibraryReader().WriteCoprocessor(LowByte(address), std::span(buffer, LowByte(length)));
  });
}

// --- Service ---

T5557_EXPORT(int16_t) T5557_Diagnose(char* dataRecord, char* infoRecord) {
  if (AnyNull(dataRecord, infoRecord)) return T5557_ERR_ARGUMENT;
  // Both reads go to the live card with the service key; a failure of either one becomes
  // T5557_ERR_CARD and skips the diagnosis.
  int data_result = T5557_ReadDataCard_EX(dataRecord, 0, kServiceKey, nullptr);
  int card_result = T5557_GetCardInformation(infoRecord, 0, kServiceKey, nullptr);
  int result = data_result == T5557_OK && card_result == T5557_OK
                   ? DiagnoseRecords(dataRecord, infoRecord)
                   : T5557_ERR_CARD;
  // The codes are for the diagnosis only; the caller never sees them.
  std::memset(dataRecord + T5557_DATA_SYSTEM_CODE, 0, 9);
  std::memset(infoRecord + T5557_INFO_SYSTEM_CODE, 0, 9);
  std::memset(infoRecord + T5557_INFO_CLIENT_CODE, 0, 9);
  return static_cast<int16_t>(result);
}

T5557_EXPORT(int16_t) T5557_DownloadRoomData(int32_t count, const T5557_ROOM* rooms) {
  // The cast keeps the low 16 bits, so a count of -1 reaches the range check as 65535.
  uint16_t entries = static_cast<uint16_t>(count);
  if (entries > T5557_MAX_ROOMS || (entries > 0 && !rooms)) return T5557_ERR_ARGUMENT;
  return Guarded([&]() -> int {
    std::vector<RoomEntry> table = RoomTable(entries, rooms);
    Reader& reader = LibraryReader();
    std::array<uint8_t, 8> identity{};
    int result;
    // A memory device on the reader takes the table together with the system code and local time;
    // otherwise a time card sets the clock and the table follows as packets.
    if (reader.ProbeMemoryDevice(identity) == kReaderDone) {
      result = SendToMemoryDevice(reader, table, State().systemCode, State().kernel.localTime());
    } else {
      // The packet count is checked before any card is written, so an oversized table leaves the
      // card on the reader as it was.
      if (TablePackets(table).size() > kMaxTablePackets) return T5557_ERR_ARGUMENT;
      if (result = MakeClockTimeCard(); result != T5557_OK) return result;
      // The time card's operation is ended and a full second passes before the packets go out.
      reader.EndCardOperation();
      Pause(std::chrono::milliseconds(1000));
      result = SendAsPackets(reader, table);
    }
    // Any result other than kReaderDone is returned as it is; only success beeps.
    if (result != kReaderDone) return result;
    reader.Beep(kToneSuccess);
    return T5557_OK;
  });
}

// --- Making cards ---

T5557_EXPORT(int16_t) T5557_MakeGuestCard(char* cardNumber, int32_t building, int32_t,
                                         const char* room, const char* start, const char* end,
                                         int32_t flags) {
  // The third argument is ignored; building and flags keep their low bytes.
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
    // The six texts go in pairs, the begin and end of periods 1, 2 and 3; the unnamed number is
    // ignored.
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
  // The third argument is ignored.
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
  return Guarded([&] { return CardWrite(LibraryReader(), cardNumber, LostCardData(lostCardNumber)); });
}

T5557_EXPORT(int16_t) T5557_MakeUnLostCard(char* cardNumber, const char* cardNumberText) {
  if (AnyNull(cardNumber, cardNumberText)) return T5557_ERR_ARGUMENT;
  return Guarded([&] { return CardWrite(LibraryReader(), cardNumber, UnLostCardData(cardNumberText)); });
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
  return Guarded([&] { return CardWrite(LibraryReader(), cardNumber, DataCardData()); });
}

T5557_EXPORT(int16_t) T5557_MakeStopCard(char* cardNumber) {
  if (AnyNull(cardNumber)) return T5557_ERR_ARGUMENT;
  return Guarded([&] { return CardWrite(LibraryReader(), cardNumber, StopCardData()); });
}

T5557_EXPORT(int16_t) T5557_MakeClientCard(const char* accessCode, const char* systemCode) {
  if (AnyNull(accessCode, systemCode)) return T5557_ERR_ARGUMENT;
  // strncmp stops at a short text's terminator, which never matches a digit of the code.
  if (std::strncmp(accessCode, kClientAccessCode.data(), kClientAccessCode.size()) != 0)
    return T5557_ERR_ACCESS;
  // Reached only with the right access code. The card data is built from the given code before the
  // state's code gets the factory pair, and no card number is handed back.
  return Guarded([&] {
    CardData data = ClientCardData(systemCode);
    UseFactoryPair();
    return CardWrite(LibraryReader(), nullptr, data);
  });
}

T5557_EXPORT(int16_t) T5557_MakeCheckoutCard(char* cardNumber, int32_t building,
                                            int32_t firstFloor, int32_t lastFloor,
                                            int32_t allFloors, int32_t wholeBuilding, int32_t,
                                            const char* endDate) {
  if (AnyNull(cardNumber, endDate)) return T5557_ERR_ARGUMENT;
  return Guarded([&] {
    // The two switches become bools: any value whose low 16 bits are nonzero counts as set.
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
  // The second argument and the two unnamed texts are never read, so those texts may be null.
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
  // All five numeric arguments are ignored.
  return Guarded([&] { return CardWrite(LibraryReader(), cardNumber, ManageCardData()); });
}

T5557_EXPORT(int16_t) T5557_MakeUpdateCard(char* cardNumber) {
  if (AnyNull(cardNumber)) return T5557_ERR_ARGUMENT;
  return Guarded([&] {
    // The factory pair goes into the state before the write, so this card and every later write
    // carry it.
    UseFactoryPair();
    return CardWrite(LibraryReader(), cardNumber, UpdateCardData());
  });
}
