/*
 * Implements the emulated encoder's seven library functions and its direct-access calls over one
 * shared state record. Each library function takes the state's lock, first answers any failure
 * injected for its name, then checks port, system code and card before it changes anything. Reads
 * go through the lock's arrow and changes through Change(). Card and system-code writes clear a
 * flag before writing and set it after, so a change cut short reads as no card or as
 * uninitialised.
 */
#include "lockgateway/emulated_encoder.h"

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>

namespace lockgateway {

// The encoder as it lies in its state file. Texts are kept as their bytes with a length.
struct EncoderState {
  static constexpr uint32_t kMagic = 0x4E45474C;  // "LGEN"
  static constexpr uint32_t kLayout = 1;
  static constexpr int32_t kNone = -1;

  platform::SharedStateHeader header;
  int32_t port;      // kNone until a port is opened
  int32_t lockType;  // kNone until one is selected
  uint8_t initialised;
  platform::FixedText<kMaxSystemCodeLength> systemCode;
  uint32_t beeps;
  struct {
    uint8_t present;
    uint8_t written;
    platform::FixedText<kMaxSerialLength> serial;
    platform::FixedText<kMaxTextLength> systemCode;
    platform::FixedText<kMaxTextLength> room;
    platform::FixedText<kMaxTextLength> beginTime;
    platform::FixedText<kMaxTextLength> endTime;
  } card;
  platform::InjectedFailures failures;

  static void Initialize(EncoderState& state);
};

namespace {

constexpr std::string_view kStateFile = "state";
constexpr int kFirstLockType = 1, kLastLockType = 5;
constexpr int kFirstPort = 0, kLastPort = 5;

// Sixteen characters, each drawn from the hex digits by random() % 16 with a freshly seeded
// generator, well within kMaxSerialLength.
std::string NewSerial() {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::random_device seed;
  std::mt19937_64 random(seed());
  std::string serial;
  for (int i = 0; i < 16; ++i) serial += kHex[random() % 16];
  return serial;
}

void StoreCard(EncoderState& state, const Card& card) {
  // Refused before anything is written, so a card that does not fit leaves the old one whole.
  for (const std::string* text : {&card.systemCode, &card.room, &card.beginTime, &card.endTime})
    if (text->size() > kMaxTextLength) throw std::length_error("text too long for the card");
  if (card.serial.size() > kMaxSerialLength) throw std::length_error("serial too long for the card");
  auto& c = state.card;
  c.present = 0;  // a card torn in the middle of this reads as none
  c.serial.Set(card.serial);
  c.written = card.written;
  c.systemCode.Set(card.systemCode);
  c.room.Set(card.room);
  c.beginTime.Set(card.beginTime);
  c.endTime.Set(card.endTime);
  c.present = 1;
}

// Copies each text out of its fixed field; a card whose present flag is clear, including one torn
// inside StoreCard, gives nullopt.
std::optional<Card> LoadCard(const EncoderState& state) {
  const auto& c = state.card;
  if (!c.present) return std::nullopt;
  return Card{std::string(c.serial.View()),    c.written != 0,
              std::string(c.systemCode.View()), std::string(c.room.View()),
              std::string(c.beginTime.View()),  std::string(c.endTime.View())};
}

// An empty serial gets a new random one; the other fields keep their defaults, so the card is
// unwritten with empty texts.
Card BlankCard(std::string_view serial) {
  Card card;
  card.serial = serial.empty() ? NewSerial() : std::string(serial);
  return card;
}

// The failure injected for this call of `function`, if any; consumes it.
template <class Access>
std::optional<int> Failure(Access& state, std::string_view function) {
  // Pending is asked through read access first, so a call with nothing injected never goes through
  // Change().
  if (!state->failures.Pending(function)) return std::nullopt;
  return state.Change().failures.Take(function);
}

// Card operations need an open port; writing and reading guest data also the system code.
int CheckReady(const EncoderState& state, bool needsSystemCode) {
  // The port is checked before the system code, so a call with neither answers
  // LOCKGATEWAY_PORT_NOT_OPEN.
  if (state.port == EncoderState::kNone) return LOCKGATEWAY_PORT_NOT_OPEN;
  if (needsSystemCode && !state.initialised) return LOCKGATEWAY_SYSTEM_ACCESS_ERROR;
  return LOCKGATEWAY_SUCCESS;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// For example "1234-56-78 12:34:56" passes, since digits are not range-checked, while "1234-5-78
// 12:34:56" fails on its length of 18.
bool IsTimeText(std::string_view text) {
  static constexpr std::string_view kLayout = "dddd-dd-dd dd:dd:dd";
  if (text.size() != kLayout.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (kLayout[i] == 'd' ? !IsDigit(text[i]) : text[i] != kLayout[i]) return false;
  }
  return true;
}

// Sets port and lock type to none and lays a blank card with a new serial; beeps, the system code
// and the failures are left as they are found.
void EncoderState::Initialize(EncoderState& state) {
  state.port = kNone;
  state.lockType = kNone;
  StoreCard(state, BlankCard({}));
}

EmulatedEncoder::EmulatedEncoder(const std::filesystem::path& folder) : state_(folder / kStateFile) {}

std::filesystem::path EmulatedEncoder::DefaultFolder() {
  return platform::SharedStateFolder("LOCKGATEWAY_STATE_DIR", "Encoder");
}

const std::filesystem::path& EmulatedEncoder::StateFile() const { return state_.Path(); }

// ---- The library's functions

int EmulatedEncoder::SelectDoorLockType(int lockType) {
  auto state = state_.Lock();
  if (auto code = Failure(state, "SelectDoorLockType")) return *code;
  // Only types 1 to 5 are taken; 6 answers LOCKGATEWAY_WRONG_CARD_TYPE and keeps the earlier
  // selection.
  if (lockType < kFirstLockType || lockType > kLastLockType) return LOCKGATEWAY_WRONG_CARD_TYPE;
  state.Change().lockType = lockType;
  return LOCKGATEWAY_SUCCESS;
}

int EmulatedEncoder::MakeCardOpenPort(int port) {
  auto state = state_.Lock();
  if (auto code = Failure(state, "MakeCardOpenPort")) return *code;
  // Ports 0 to 5 are taken, so kNone (-1) can never be stored as an open port.
  if (port < kFirstPort || port > kLastPort) return LOCKGATEWAY_PORT_NOT_OPEN;
  state.Change().port = port;
  return LOCKGATEWAY_SUCCESS;
}

int EmulatedEncoder::SystemInitialization(std::string_view systemCode) {
  auto state = state_.Lock();
  if (auto code = Failure(state, "SystemInitialization")) return *code;
  // The length is checked before the port, so an overlong code answers
  // LOCKGATEWAY_SYSTEM_ACCESS_ERROR even with no port open.
  if (systemCode.size() > kMaxSystemCodeLength) return LOCKGATEWAY_SYSTEM_ACCESS_ERROR;
  if (state->port == EncoderState::kNone) return LOCKGATEWAY_PORT_NOT_OPEN;
  EncoderState& s = state.Change();
  // A new code makes cards written under the old one answer LOCKGATEWAY_INVALID_CARD in
  // ReadGuestCard.
  s.initialised = 0;
  s.systemCode.Set(systemCode);
  s.initialised = 1;
  return LOCKGATEWAY_SUCCESS;
}

int EmulatedEncoder::GetBeep() {
  auto state = state_.Lock();
  if (auto code = Failure(state, "GetBeep")) return *code;
  // Counts even with no port open; Status reports the count as an int.
  ++state.Change().beeps;
  return LOCKGATEWAY_SUCCESS;
}

int EmulatedEncoder::ReadRom(std::string& serial) {
  auto state = state_.Lock();
  if (auto code = Failure(state, "ReadRom")) return *code;
  if (int ready = CheckReady(*state, false); ready != LOCKGATEWAY_SUCCESS) return ready;
  // Reached only with a port open, so LOCKGATEWAY_NO_CARD means the card was removed.
  if (!state->card.present) return LOCKGATEWAY_NO_CARD;
  serial = state->card.serial.View();
  return LOCKGATEWAY_SUCCESS;
}

int EmulatedEncoder::MakeGuestCard(std::string_view serial, const GuestData& data,
                                   bool reservedAllZero) {
  auto state = state_.Lock();
  if (auto code = Failure(state, "MakeGuestCard")) return *code;
  // Nonzero reserved values are refused before the port is even checked.
  if (!reservedAllZero) return LOCKGATEWAY_UNSUPPORTED;
  if (int ready = CheckReady(*state, true); ready != LOCKGATEWAY_SUCCESS) return ready;
  // The serial must equal the one on the card lying on the encoder; any other answers
  // LOCKGATEWAY_NO_CARD.
  if (!state->card.present || state->card.serial.View() != serial) return LOCKGATEWAY_NO_CARD;
  // Every check comes before Change(), so a refused write leaves the card as it was.
  if (data.room.size() > kMaxTextLength) return LOCKGATEWAY_READ_WRITE_ERROR;
  if (!IsTimeText(data.beginTime) || !IsTimeText(data.endTime)) return LOCKGATEWAY_OTHER_ERROR;
  EncoderState& s = state.Change();
  s.card.written = 1;
  // The card is stamped with the encoder's current system code, which ReadGuestCard compares
  // against later.
  s.card.systemCode.Set(s.systemCode.View());
  s.card.room.Set(data.room);
  s.card.beginTime.Set(data.beginTime);
  s.card.endTime.Set(data.endTime);
  return LOCKGATEWAY_SUCCESS;
}

int EmulatedEncoder::ReadGuestCard(std::string_view serial, GuestData& data) {
  auto state = state_.Lock();
  if (auto code = Failure(state, "ReadGuestCard")) return *code;
  if (int ready = CheckReady(*state, true); ready != LOCKGATEWAY_SUCCESS) return ready;
  const auto& card = state->card;
  if (!card.present || card.serial.View() != serial) return LOCKGATEWAY_NO_CARD;
  // A blank card, or one written before the system code changed, answers LOCKGATEWAY_INVALID_CARD.
  if (!card.written || card.systemCode.View() != state->systemCode.View()) return LOCKGATEWAY_INVALID_CARD;
  data = {std::string(card.room.View()), std::string(card.beginTime.View()),
          std::string(card.endTime.View())};
  return LOCKGATEWAY_SUCCESS;
}

// ---- Direct access

std::optional<Card> EmulatedEncoder::CardOnEncoder() const {
  auto state = state_.Lock();
  return LoadCard(*state);
}

void EmulatedEncoder::PutCard(const Card& card) {
  auto state = state_.Lock();
  StoreCard(state.Change(), card);
}

Card EmulatedEncoder::PlaceBlankCard(std::string_view serial) {
  // The blank is built outside the lock and stored in a separate turn of it by PutCard.
  Card blank = BlankCard(serial);
  PutCard(blank);
  return blank;
}

void EmulatedEncoder::RemoveCard() {
  auto state = state_.Lock();
  // Only the flag is cleared; the old contents stay in the record but every read sees no card.
  state.Change().card.present = 0;
}

EncoderStatus EmulatedEncoder::Status() const {
  auto state = state_.Lock();
  EncoderStatus status;
  // kNone becomes an empty optional, and the system code is shown only once initialisation has
  // completed.
  if (state->port != EncoderState::kNone) status.port = state->port;
  if (state->lockType != EncoderState::kNone) status.lockType = state->lockType;
  if (state->initialised) status.systemCode = std::string(state->systemCode.View());
  status.beeps = static_cast<int>(state->beeps);
  status.repairs = state->header.repairs;
  return status;
}

void EmulatedEncoder::InjectFailure(std::string_view function, int code, int times) {
  auto state = state_.Lock();
  state.Change().failures.Inject(function, code, times);
}

std::optional<int> EmulatedEncoder::TakeFailure(std::string_view function) {
  auto state = state_.Lock();
  // The same consuming path the library functions use, so a failure taken here is no longer
  // answered by them.
  return Failure(state, function);
}

void EmulatedEncoder::ClearFailures() {
  auto state = state_.Lock();
  state.Change().failures.Clear();
}

void EmulatedEncoder::HoldBusy(std::chrono::milliseconds duration, const std::function<void()>& held) {
  auto state = state_.Lock();
  // Runs while the lock is held, letting a caller know the encoder is busy before the sleep; the
  // lock is released only when the sleep ends.
  if (held) held();
  std::this_thread::sleep_for(duration);
}

}  // namespace lockgateway
