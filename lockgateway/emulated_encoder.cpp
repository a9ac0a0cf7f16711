#include "lockgateway/emulated_encoder.h"

#include <cstdlib>
#include <random>
#include <stdexcept>

namespace lockgateway {
namespace {

// State file names.
constexpr std::string_view kCardFile = "card";
constexpr std::string_view kPortFile = "port";
constexpr std::string_view kLockTypeFile = "locktype";
constexpr std::string_view kSystemCodeFile = "system";
constexpr std::string_view kBeepsFile = "beeps";

constexpr int kFirstLockType = 1, kLastLockType = 5;
constexpr int kFirstPort = 0, kLastPort = 5;

// ---- Card file: one "name size\n" header and the raw bytes per field, so any byte can be kept.

void AppendField(std::string& out, std::string_view name, std::string_view value) {
  out.append(name).append(" ").append(std::to_string(value.size())).append("\n");
  out.append(value).append("\n");
}

std::string FormatCard(const Card& card) {
  std::string out;
  AppendField(out, "serial", card.serial);
  AppendField(out, "written", card.written ? "1" : "0");
  AppendField(out, "system", card.systemCode);
  AppendField(out, "room", card.room);
  AppendField(out, "begin", card.beginTime);
  AppendField(out, "end", card.endTime);
  return out;
}

Card ParseCard(std::string_view text) {
  Card card;
  while (!text.empty()) {
    size_t blank = text.find(' ');
    size_t newline = text.find('\n');
    if (blank == std::string_view::npos || newline == std::string_view::npos || newline < blank)
      throw std::runtime_error("damaged card file");
    std::string_view name = text.substr(0, blank);
    size_t size = std::stoul(std::string(text.substr(blank + 1, newline - blank - 1)));
    if (newline + 1 + size + 1 > text.size()) throw std::runtime_error("damaged card file");
    std::string value(text.substr(newline + 1, size));
    text.remove_prefix(newline + 1 + size + 1);
    if (name == "serial") card.serial = value;
    else if (name == "written") card.written = value == "1";
    else if (name == "system") card.systemCode = value;
    else if (name == "room") card.room = value;
    else if (name == "begin") card.beginTime = value;
    else if (name == "end") card.endTime = value;
  }
  return card;
}

std::string NewSerial() {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::random_device seed;
  std::mt19937_64 random(seed());
  std::string serial;
  for (int i = 0; i < 16; ++i) serial += kHex[random() % 16];
  return serial;
}

Card BlankCard() {
  Card card;
  card.serial = NewSerial();
  return card;
}

std::optional<int> ReadNumber(const platform::DeviceStateFolder& state, std::string_view name) {
  auto text = state.Read(name);
  if (!text || text->empty()) return std::nullopt;
  return std::stoi(*text);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsTimeText(std::string_view text) {
  static constexpr std::string_view kLayout = "dddd-dd-dd dd:dd:dd";
  if (text.size() != kLayout.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (kLayout[i] == 'd' ? !IsDigit(text[i]) : text[i] != kLayout[i]) return false;
  }
  return true;
}

EmulatedEncoder::EmulatedEncoder(std::filesystem::path folder) : state_(std::move(folder)) {}

std::filesystem::path EmulatedEncoder::DefaultFolder() {
  const char* folder = std::getenv("LOCKGATEWAY_STATE_DIR");
  if (folder != nullptr && *folder != '\0') return folder;
  return std::filesystem::current_path() / "Encoder";
}

// ---- The library's functions

// Taken before the state lock: TakeFailure locks the folder itself.
std::optional<int> EmulatedEncoder::Failure(std::string_view function) const {
  return state_.TakeFailure(function);
}

int EmulatedEncoder::SelectDoorLockType(int lockType) {
  if (auto code = Failure("SelectDoorLockType")) return *code;
  if (lockType < kFirstLockType || lockType > kLastLockType) return LOCKGATEWAY_WRONG_CARD_TYPE;
  platform::DeviceStateFolder::Lock lock(state_);
  state_.Write(kLockTypeFile, std::to_string(lockType));
  return LOCKGATEWAY_SUCCESS;
}

int EmulatedEncoder::MakeCardOpenPort(int port) {
  if (auto code = Failure("MakeCardOpenPort")) return *code;
  if (port < kFirstPort || port > kLastPort) return LOCKGATEWAY_PORT_NOT_OPEN;
  platform::DeviceStateFolder::Lock lock(state_);
  state_.Write(kPortFile, std::to_string(port));
  return LOCKGATEWAY_SUCCESS;
}

int EmulatedEncoder::SystemInitialization(std::string_view systemCode) {
  if (auto code = Failure("SystemInitialization")) return *code;
  if (systemCode.size() > kMaxSystemCodeLength) return LOCKGATEWAY_SYSTEM_ACCESS_ERROR;
  platform::DeviceStateFolder::Lock lock(state_);
  if (!ReadNumber(state_, kPortFile)) return LOCKGATEWAY_PORT_NOT_OPEN;
  state_.Write(kSystemCodeFile, systemCode);
  return LOCKGATEWAY_SUCCESS;
}

int EmulatedEncoder::GetBeep() {
  if (auto code = Failure("GetBeep")) return *code;
  platform::DeviceStateFolder::Lock lock(state_);
  state_.Append(kBeepsFile, "*");  // one mark per beep
  return LOCKGATEWAY_SUCCESS;
}

int EmulatedEncoder::ReadRom(std::string& serial) {
  if (auto code = Failure("ReadRom")) return *code;
  platform::DeviceStateFolder::Lock lock(state_);
  if (int ready = CheckReady(false); ready != LOCKGATEWAY_SUCCESS) return ready;
  auto card = LoadCard();
  if (!card) return LOCKGATEWAY_NO_CARD;
  serial = card->serial;
  return LOCKGATEWAY_SUCCESS;
}

int EmulatedEncoder::MakeGuestCard(std::string_view serial, const GuestData& data,
                                   bool reservedAllZero) {
  if (auto code = Failure("MakeGuestCard")) return *code;
  if (!reservedAllZero) return LOCKGATEWAY_UNSUPPORTED;
  platform::DeviceStateFolder::Lock lock(state_);
  if (int ready = CheckReady(true); ready != LOCKGATEWAY_SUCCESS) return ready;
  auto card = LoadCard();
  if (!card || card->serial != serial) return LOCKGATEWAY_NO_CARD;
  if (data.room.size() > kMaxTextLength) return LOCKGATEWAY_READ_WRITE_ERROR;
  if (!IsTimeText(data.beginTime) || !IsTimeText(data.endTime)) return LOCKGATEWAY_OTHER_ERROR;
  card->written = true;
  card->systemCode = *state_.Read(kSystemCodeFile);
  card->room = data.room;
  card->beginTime = data.beginTime;
  card->endTime = data.endTime;
  StoreCard(card);
  return LOCKGATEWAY_SUCCESS;
}

int EmulatedEncoder::ReadGuestCard(std::string_view serial, GuestData& data) {
  if (auto code = Failure("ReadGuestCard")) return *code;
  platform::DeviceStateFolder::Lock lock(state_);
  if (int ready = CheckReady(true); ready != LOCKGATEWAY_SUCCESS) return ready;
  auto card = LoadCard();
  if (!card || card->serial != serial) return LOCKGATEWAY_NO_CARD;
  if (!card->written || card->systemCode != *state_.Read(kSystemCodeFile)) return LOCKGATEWAY_INVALID_CARD;
  data = {card->room, card->beginTime, card->endTime};
  return LOCKGATEWAY_SUCCESS;
}

// Card operations need an open port; writing and reading guest data also the system code.
int EmulatedEncoder::CheckReady(bool needsSystemCode) const {
  if (!ReadNumber(state_, kPortFile)) return LOCKGATEWAY_PORT_NOT_OPEN;
  if (needsSystemCode && !state_.Read(kSystemCodeFile)) return LOCKGATEWAY_SYSTEM_ACCESS_ERROR;
  return LOCKGATEWAY_SUCCESS;
}

// ---- Card state. An empty card file means the encoder is empty; a missing one, a new folder.

std::optional<Card> EmulatedEncoder::LoadCard() const {
  auto text = state_.Read(kCardFile);
  if (!text) {
    Card blank = BlankCard();
    StoreCard(blank);
    return blank;
  }
  if (text->empty()) return std::nullopt;
  return ParseCard(*text);
}

void EmulatedEncoder::StoreCard(const std::optional<Card>& card) const {
  state_.Write(kCardFile, card ? FormatCard(*card) : "");
}

std::optional<Card> EmulatedEncoder::CardOnEncoder() const {
  platform::DeviceStateFolder::Lock lock(state_);
  return LoadCard();
}

void EmulatedEncoder::PutCard(const Card& card) {
  platform::DeviceStateFolder::Lock lock(state_);
  StoreCard(card);
}

Card EmulatedEncoder::PlaceBlankCard() {
  Card blank = BlankCard();
  PutCard(blank);
  return blank;
}

void EmulatedEncoder::RemoveCard() {
  platform::DeviceStateFolder::Lock lock(state_);
  StoreCard(std::nullopt);
}

EncoderStatus EmulatedEncoder::Status() const {
  platform::DeviceStateFolder::Lock lock(state_);
  return {ReadNumber(state_, kPortFile), ReadNumber(state_, kLockTypeFile),
          state_.Read(kSystemCodeFile), static_cast<int>(state_.Read(kBeepsFile).value_or("").size())};
}

}  // namespace lockgateway
