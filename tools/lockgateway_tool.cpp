// lockgateway-tool: looks at and handles the emulated card encoder by hand, from a shell or a
// test. It works on the same state folder as the program, so the program sees what it does.
#include <CLI/CLI.hpp>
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

// Exit codes: 0 when the command ran, 1 when the encoder, a conversion or a check in Write fails,
// 2 when the parser rejects the command line.
constexpr int kOk = 0, kFailed = 1, kUsageError = 2;

const char* const kDescription =
    "Handles the emulated card encoder whose state lies in DIR (default: $LOCKGATEWAY_STATE_DIR,\n"
    "or else ./Encoder). Run 'lockgateway-tool COMMAND --help' for a command's details.\n";

// Footer texts, attached to their subcommands in Run, so each command's --help prints them below
// its option list.
const char* const kShowHelp =
    "Prints the selected port and lock type, the system code the encoder was initialised with,\n"
    "how often it beeped, and the card lying on it: none, blank, or a guest card with the system\n"
    "code it was written under, its room and its times.\n";

const char* const kPlaceHelp =
    "Lays a new blank card on the encoder, replacing any card on it, with a new serial or with\n"
    "SERIAL (at most 64 characters).\n";

const char* const kBusyHelp =
    "Keeps the encoder busy for SECONDS (a decimal number): every call of the program, a tool or\n"
    "a test waits until it is over. Prints \"busy\" once the encoder is held and \"free\" when\n"
    "it is let go.\n";

const char* const kRemoveHelp =
    "Takes the card off the encoder; card operations then answer -1 until a card is placed.\n";

const char* const kFailHelp =
    "The next N calls (default 1) of FUNCTION answer the result code CODE without doing\n"
    "anything. FUNCTION is one of SelectDoorLockType, MakeCardOpenPort, SystemInitialization,\n"
    "GetBeep, ReadRom, MakeGuestCard, ReadGuestCard. CODE is any 16-bit number, for example -6.\n";

const char* const kWriteHelp =
    "Writes a guest card for ROOM from BEGIN to END (each \"yyyy-mm-dd hh:mm:ss\") onto the card\n"
    "on the encoder, under the system code CODE (default: the one the encoder was initialised\n"
    "with). A card written under another system code reads as an invalid card.\n";

// Prints an optional setting for Show: the number, or "(none)" when the encoder has no value, so
// an unset port shows as "port: (none)".
std::string Shown(const std::optional<int>& value) {
  return value ? std::to_string(*value) : "(none)";
}

// ---- Commands

int Show(EmulatedEncoder& encoder) {
  // The settings come from one Status() snapshot, and the card is asked for separately afterwards.
  lockgateway::EncoderStatus status = encoder.Status();
  std::cout << "state folder: " << encoder.StateFile().parent_path().string() << "\n"
            << "port: " << Shown(status.port) << "\n"
            << "lock type: " << Shown(status.lockType) << "\n"
            << "system code: "
            << (status.systemCode ? platform::GbkToUtf8(*status.systemCode) : "(none)") << "\n"
            << "beeps: " << status.beeps << "\n";
  // Three endings follow. With no card, the listing stops after the settings. A card not yet
  // written prints its serial and "blank". A written card also prints its system code, room and
  // times.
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
  // A card reads as valid only when the encoder has a system code and it equals the card's byte
  // for byte. Both are kept as GBK text. With no encoder code, every written card is marked
  // invalid here.
  bool readable = status.systemCode && *status.systemCode == card->systemCode;
  std::cout << "card: guest card" << (readable ? "" : " (another system code: invalid here)")
            << "\n"
            << "card system code: " << platform::GbkToUtf8(card->systemCode) << "\n"
            << "room: " << platform::GbkToUtf8(card->room) << "\n"
            << "begin: " << card->beginTime << "\n"
            << "end: " << card->endTime << "\n";
  return kOk;
}

// Filled by the parser for the write subcommand. systemCode stays empty when --system is absent,
// and Write then falls back to the encoder's code.
struct WriteArguments {
  std::string systemCode, room, begin, end;
};

// Changes the card already on the encoder and stores it back with PutCard, so its serial stays and
// only the guest fields change. All checks run before PutCard: a missing system code, a missing
// card or an over-long room each return kFailed and leave the encoder as it was.
int Write(EmulatedEncoder& encoder, const WriteArguments& args) {
  std::optional<std::string> systemCode;
  // --system arrives as UTF-8 and is stored as GBK. An empty value counts as not given.
  if (!args.systemCode.empty()) systemCode = platform::Utf8ToGbk(args.systemCode);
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
  std::string room = platform::Utf8ToGbk(args.room);
  // The limit applies to the GBK bytes that get stored, not to the UTF-8 input. A Chinese
  // character, for example, counts as two bytes here.
  if (room.size() > lockgateway::kMaxTextLength) {
    std::cerr << "The room does not fit on the card.\n";
    return kFailed;
  }
  // Setting written is what makes Show list the card as a guest card instead of blank.
  card->written = true;
  card->systemCode = *systemCode;
  card->room = room;
  // BEGIN and END already passed kTimeText during parsing, so they are stored exactly as typed.
  card->beginTime = args.begin;
  card->endTime = args.end;
  encoder.PutCard(*card);
  return kOk;
}

// CLI11 treats an empty returned string as success and any other string as the error message.
// IsTimeText alone decides the format.
const CLI::Validator kTimeText(
    [](std::string& text) -> std::string {
      return lockgateway::IsTimeText(text) ? "" : "'" + text + "' is not \"yyyy-mm-dd hh:mm:ss\"";
    },
    "TIME");

// Parses the command line, then opens the encoder on the chosen folder and runs exactly one
// subcommand. require_subcommand(1) demands exactly one, so when none of the earlier branches
// matched, the command can only be write.
int Run(int argc, char** argv) {
  CLI::App app(kDescription, "lockgateway-tool");
  app.set_version_flag("--version", std::string("lockgateway-tool ") + NORVIK_VERSION);
  std::string folder;
  app.add_option("--state", folder, "the emulated encoder's state folder")->type_name("DIR");
  app.require_subcommand(1);

  CLI::App* show = app.add_subcommand("show", "the card on the encoder and the encoder's settings");
  show->footer(kShowHelp);
  CLI::App* place = app.add_subcommand("place", "lay a new blank card on the encoder");
  place->footer(kPlaceHelp);
  std::string serial;
  place->add_option("--serial", serial, "the card's serial")
      ->type_name("SERIAL")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // Accepts 1 to kMaxSerialLength characters. When --serial is absent, serial stays
            // empty and PlaceBlankCard receives that empty string.
            return !text.empty() && text.size() <= lockgateway::kMaxSerialLength ? ""
                                                                                 : "1 to 64 characters";
          },
          "SERIAL"));
  CLI::App* remove = app.add_subcommand("remove", "take the card off the encoder");
  remove->footer(kRemoveHelp);

  CLI::App* fail = app.add_subcommand("fail", "the next N calls (default 1) of FUNCTION answer CODE");
  fail->footer(kFailHelp);
  std::string function;
  int code = 0, times = 1;
  // IsMember compares against this copy of kFunctionNames, so FUNCTION must match one of those
  // names exactly.
  std::vector<std::string> functions(std::begin(lockgateway::kFunctionNames),
                                     std::end(lockgateway::kFunctionNames));
  fail->add_option("FUNCTION", function, "the encoder function")->required()
      ->check(CLI::IsMember(functions));
  // Accepts -32768 to 32767, the range of a 16-bit result code; -6, for example, passes.
  fail->add_option("CODE", code, "the result code it answers")->required()
      ->check(CLI::Range(INT16_MIN, INT16_MAX));
  // N defaults to 1 when omitted and must be at least 1.
  fail->add_option("N", times, "how many calls")->check(CLI::Range(1, INT32_MAX));

  CLI::App* write = app.add_subcommand("write", "write a guest card by hand");
  write->footer(kWriteHelp);
  WriteArguments writeArgs;
  write->add_option("--system", writeArgs.systemCode, "the system code to write under")
      ->type_name("CODE");
  write->add_option("ROOM", writeArgs.room, "the room")->required();
  write->add_option("BEGIN", writeArgs.begin, "the card's begin time")->required()
      ->check(kTimeText);
  write->add_option("END", writeArgs.end, "the card's end time")->required()->check(kTimeText);

  CLI::App* busy = app.add_subcommand("busy", "keep the encoder busy: every call waits until it is over");
  busy->footer(kBusyHelp);
  double seconds = 0;
  // Accepts 0 to 86400 seconds, which is one day.
  busy->add_option("SECONDS", seconds, "how long")->required()->check(CLI::Range(0.0, 24.0 * 3600));

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // app.exit prints help or version and returns 0, or prints the error and returns nonzero;
    // nonzero becomes kUsageError.
    return app.exit(error) == 0 ? kOk : kUsageError;
  }

  // The encoder is opened only after a successful parse, so --help and a rejected command line
  // never touch the state folder.
  EmulatedEncoder encoder(folder.empty() ? EmulatedEncoder::DefaultFolder()
                                         : std::filesystem::path(folder));
  if (*show) return Show(encoder);
  if (*place) {
    std::cout << "card serial: " << encoder.PlaceBlankCard(serial).serial << "\n";
    return kOk;
  }
  if (*remove) {
    encoder.RemoveCard();
    return kOk;
  }
  if (*fail) {
    encoder.InjectFailure(function, code, times);
    return kOk;
  }
  if (*busy) {
    // The duration is truncated to whole milliseconds: 1.5 seconds gives 1500 ms, and 0.0004 gives
    // 0. std::endl flushes "busy" so a waiting script sees it at once. "free" is printed only
    // after HoldBusy returns.
    encoder.HoldBusy(std::chrono::milliseconds(static_cast<long>(seconds * 1000)),
                     [] { std::cout << "busy" << std::endl; });
    std::cout << "free" << std::endl;
    return kOk;
  }
  return Write(encoder, writeArgs);
}

}  // namespace

// Any std::exception thrown by the encoder or a conversion ends the run with kFailed and a message
// prefixed by the tool's name.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "lockgateway-tool: " << error.what() << "\n";
    return kFailed;
  }
}
