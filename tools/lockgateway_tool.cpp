// lockgateway-tool: looks at and handles the emulated card encoder by hand, from a shell or a
// test. It works on the same state folder as the program, so the program sees what it does.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "lockgateway/emulated_encoder.h"
#include "platform/codepage.h"

namespace {

using lockgateway::Card;
using lockgateway::EmulatedEncoder;

constexpr int kOk = 0, kFailed = 1, kUsageError = 2;

const char* const kUsage =
    "Usage: lockgateway-tool [--state DIR] COMMAND [ARGUMENTS]\n"
    "Handles the emulated card encoder whose state lies in DIR (default: $LOCKGATEWAY_STATE_DIR,\n"
    "or else ./Encoder).\n"
    "Commands:\n"
    "  show                      the card on the encoder and the encoder's settings\n"
    "  place [--serial SERIAL]   lay a new blank card on the encoder\n"
    "  remove                    take the card off the encoder\n"
    "  fail FUNCTION CODE [N]    the next N calls (default 1) of FUNCTION answer CODE\n"
    "  write [--system CODE] ROOM BEGIN END\n"
    "                            write a guest card by hand\n"
    "  busy SECONDS              keep the encoder busy: every call waits until it is over\n"
    "Run 'lockgateway-tool COMMAND --help' for a command's details.\n";

const char* const kShowHelp =
    "Usage: lockgateway-tool show\n"
    "Prints the selected port and lock type, the system code the encoder was initialised with,\n"
    "how often it beeped, and the card lying on it: none, blank, or a guest card with the system\n"
    "code it was written under, its room and its times.\n";

const char* const kPlaceHelp =
    "Usage: lockgateway-tool place [--serial SERIAL]\n"
    "Lays a new blank card on the encoder, replacing any card on it, with a new serial or with\n"
    "SERIAL (at most 64 characters).\n";

const char* const kRemoveHelp =
    "Usage: lockgateway-tool remove\n"
    "Takes the card off the encoder; card operations then answer -1 until a card is placed.\n";

const char* const kFailHelp =
    "Usage: lockgateway-tool fail FUNCTION CODE [N]\n"
    "The next N calls (default 1) of FUNCTION answer the result code CODE without doing\n"
    "anything. FUNCTION is one of SelectDoorLockType, MakeCardOpenPort, SystemInitialization,\n"
    "GetBeep, ReadRom, MakeGuestCard, ReadGuestCard. CODE is any 16-bit number, for example -6.\n";

const char* const kWriteHelp =
    "Usage: lockgateway-tool write [--system CODE] ROOM BEGIN END\n"
    "Writes a guest card for ROOM from BEGIN to END (each \"yyyy-mm-dd hh:mm:ss\") onto the card\n"
    "on the encoder, under the system code CODE (default: the one the encoder was initialised\n"
    "with). A card written under another system code reads as an invalid card.\n";

const char* const kBusyHelp =
    "Usage: lockgateway-tool busy SECONDS\n"
    "Keeps the encoder busy for SECONDS (a decimal number): every call of the program, a tool or\n"
    "a test waits until it is over. Prints \"busy\" once the encoder is held and \"free\" when\n"
    "it is let go.\n";

bool WantsHelp(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--help" || a == "-h") return true;
  return false;
}

int Usage(const char* help) {
  std::cerr << help;
  return kUsageError;
}

std::optional<int> Number(const std::string& text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string Shown(const std::optional<int>& value) {
  return value ? std::to_string(*value) : "(none)";
}

// ---- Commands

int Show(EmulatedEncoder& encoder) {
  lockgateway::EncoderStatus status = encoder.Status();
  std::cout << "state folder: " << encoder.StateFile().parent_path().string() << "\n"
            << "port: " << Shown(status.port) << "\n"
            << "lock type: " << Shown(status.lockType) << "\n"
            << "system code: "
            << (status.systemCode ? platform::GbkToUtf8(*status.systemCode) : "(none)") << "\n"
            << "beeps: " << status.beeps << "\n";
  std::optional<Card> card = encoder.CardOnEncoder();
  if (!card) {
    std::cout << "card: none\n";
    return kOk;
  }
  std::cout << "card serial: " << card->serial << "\n";
  if (!card->written) {
    std::cout << "card: blank\n";
    return kOk;
  }
  bool readable = status.systemCode && *status.systemCode == card->systemCode;
  std::cout << "card: guest card" << (readable ? "" : " (another system code: invalid here)")
            << "\n"
            << "card system code: " << platform::GbkToUtf8(card->systemCode) << "\n"
            << "room: " << platform::GbkToUtf8(card->room) << "\n"
            << "begin: " << card->beginTime << "\n"
            << "end: " << card->endTime << "\n";
  return kOk;
}

int Fail(EmulatedEncoder& encoder, const std::vector<std::string>& args) {
  if (args.size() < 2 || args.size() > 3) return Usage(kFailHelp);
  bool known = false;
  for (auto name : lockgateway::kFunctionNames) known = known || name == args[0];
  std::optional<int> code = Number(args[1]);
  std::optional<int> times = args.size() == 3 ? Number(args[2]) : 1;
  if (!known || !code || *code < INT16_MIN || *code > INT16_MAX || !times || *times < 1)
    return Usage(kFailHelp);
  encoder.InjectFailure(args[0], *code, *times);
  return kOk;
}

int Write(EmulatedEncoder& encoder, std::vector<std::string> args) {
  std::optional<std::string> systemCode;
  if (args.size() >= 2 && args[0] == "--system") {
    systemCode = platform::Utf8ToGbk(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 3 || !lockgateway::IsTimeText(args[1]) || !lockgateway::IsTimeText(args[2]))
    return Usage(kWriteHelp);
  if (!systemCode) systemCode = encoder.Status().systemCode;
  if (!systemCode) {
    std::cerr << "The encoder has no system code yet: give one with --system.\n";
    return kFailed;
  }
  std::optional<Card> card = encoder.CardOnEncoder();
  if (!card) {
    std::cerr << "No card lies on the encoder.\n";
    return kFailed;
  }
  std::string room = platform::Utf8ToGbk(args[0]);
  if (room.size() > lockgateway::kMaxTextLength) {
    std::cerr << "The room does not fit on the card.\n";
    return kFailed;
  }
  card->written = true;
  card->systemCode = *systemCode;
  card->room = room;
  card->beginTime = args[1];
  card->endTime = args[2];
  encoder.PutCard(*card);
  return kOk;
}

int Place(EmulatedEncoder& encoder, const std::vector<std::string>& args) {
  std::string serial;
  if (args.size() == 2 && args[0] == "--serial" && !args[1].empty() &&
      args[1].size() <= lockgateway::kMaxSerialLength)
    serial = args[1];
  else if (!args.empty())
    return Usage(kPlaceHelp);
  std::cout << "card serial: " << encoder.PlaceBlankCard(serial).serial << "\n";
  return kOk;
}

int Busy(EmulatedEncoder& encoder, const std::vector<std::string>& args) {
  double seconds = -1;
  if (args.size() == 1) {
    auto [end, error] = std::from_chars(args[0].data(), args[0].data() + args[0].size(), seconds);
    if (error != std::errc() || end != args[0].data() + args[0].size()) seconds = -1;
  }
  if (!(seconds >= 0 && seconds <= 24 * 3600)) return Usage(kBusyHelp);
  encoder.HoldBusy(std::chrono::milliseconds(static_cast<long>(seconds * 1000)),
                   [] { std::cout << "busy" << std::endl; });
  std::cout << "free" << std::endl;
  return kOk;
}

int Run(std::vector<std::string> args) {
  std::optional<std::filesystem::path> folder;
  if (args.size() >= 2 && args[0] == "--state") {
    folder = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return Usage(kUsage);
  if (args[0] == "--help" || args[0] == "-h") {
    std::cout << kUsage;
    return kOk;
  }
  std::string command = args[0];
  args.erase(args.begin());

  struct Command {
    const char* name;
    const char* help;
  };
  static const Command kCommands[] = {{"show", kShowHelp},  {"place", kPlaceHelp},
                                      {"remove", kRemoveHelp}, {"fail", kFailHelp},
                                      {"write", kWriteHelp}, {"busy", kBusyHelp}};
  const Command* found = nullptr;
  for (const auto& c : kCommands)
    if (command == c.name) found = &c;
  if (found == nullptr) return Usage(kUsage);
  if (WantsHelp(args)) {
    std::cout << found->help;
    return kOk;
  }

  EmulatedEncoder encoder(folder.value_or(EmulatedEncoder::DefaultFolder()));
  if (command == "show") return args.empty() ? Show(encoder) : Usage(kShowHelp);
  if (command == "place") return Place(encoder, args);
  if (command == "busy") return Busy(encoder, args);
  if (command == "remove") {
    if (!args.empty()) return Usage(kRemoveHelp);
    encoder.RemoveCard();
    return kOk;
  }
  if (command == "fail") return Fail(encoder, args);
  return Write(encoder, args);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    std::cerr << "lockgateway-tool: " << error.what() << "\n";
    return kFailed;
  }
}
