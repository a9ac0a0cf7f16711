// NorvikDoorlock: the interface server between the hotel's front-office system and the card
// encoder. It serves while its main window is open; without a window (--headless) it serves until
// asked to stop (SIGINT or SIGTERM; on Windows Ctrl+C or closing the console).
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "device/doorlock.h"
#include "host/interface_listener.h"
#include "host/option_check.h"
#include "host/process_objects.h"
#include "host/startup.h"
#include "host/window_module.h"
#include "messages/store_import.h"
#include "platform/codepage.h"
#include "platform/dynamic_library.h"
#include "platform/process.h"
#include "platform/utf8.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsageError = 2;
constexpr int kRefused = 2;  // the settings forbid starting

// A build without the window module (Windows) serves headless whatever the command line says.
#if defined(NORVIK_HEADLESS_ONLY)
constexpr bool kHeadlessOnly = true;
#define NORVIK_WINDOW_MODULE_DIR ""
#else
constexpr bool kHeadlessOnly = false;
#endif

const char* const kDescription =
    "Serves one interface of the hotel's front-office system on that interface's TCP port in\n"
    "Option.ini: by default the door-lock interface (DoorlockPortNo, default 8886).";
const char* const kServesWhile =
    kHeadlessOnly
        ? " This build\n"
          "has no window: it serves, as with --headless, until it is asked to stop.\n"
        : " It serves\n"
          "while its main window is open; closing the window asks for the administrator password.\n";

const char* const kProgramName = "NorvikDoorlock";

// Said on standard error; stands for every failure before the program serves.
class StartError : public std::runtime_error {
 public:
  StartError(const std::string& message, int status)
      : std::runtime_error(message), Status(status) {}
  const int Status;
};

struct TCommandLine {
  bool Headless = false;
  bool CheckConfig = false;
  std::string ImportFrom;  // a desk's Client.db to copy into the configured database
  std::string Folder;  // "" for the executable's folder
  int Mode = imDoorlock;
};

// Parses the command line; nothing when the program is done (help, version, a usage error),
// with the exit status in `status`.
std::optional<TCommandLine> ParseCommandLine(int argc, char** argv, int& status) {
  TCommandLine line;
  CLI::App app(std::string(kDescription) + kServesWhile, kProgramName);
  app.set_version_flag("--version", std::string(kProgramName) + " " + NORVIK_VERSION);
  app.add_flag("--headless", line.Headless,
               std::string("run without a window; the information lines go to standard output "
                           "and ") + platform::kStopRequestNames + " stops the server");
  app.add_option("--dir", line.Folder,
                 "use DIR as the program folder (Option.ini, the daily log, Client.db and the "
                 "emulated encoder's Encoder folder) instead of the executable's folder")
      ->type_name("DIR");
  app.add_option("--mode", line.Mode,
                 "the interface: 1 door lock (default), 2 police (PolicePortNo, 8885), 3 member "
                 "card (MemberPortNo, 8883), 4 hand tag (HandPortNo, 8886)")
      ->type_name("N")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            if (text.size() == 1 && FindInterfaceMode(text[0] - '0') != nullptr) return "";
            return "no interface mode '" + text + "'";
          },
          "1..4", "mode"));
  app.add_flag("--check-config", line.CheckConfig,
               "print the settings as the program reads them and every problem in Option.ini, "
               "then exit: 0 when there is none, 1 otherwise; opens neither the port nor the "
               "encoder");
  app.add_option("--import-store", line.ImportFrom,
                 "copy the rooms' check-in times and the issue records of FILE (a desk's "
                 "Client.db) into the database that Option.ini names, then exit")
      ->type_name("FILE");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    status = app.exit(error) == 0 ? 0 : kUsageError;
    return std::nullopt;
  }
  return line;
}

// ---- Program folder

std::string ExecutableFolder() { return platform::ExecutablePath().parent_path().string(); }

// The program folder with its trailing separator; creates it when `create` is set. Refuses,
// before anything is written, a --dir that is a file or cannot be created.
std::string PrepareFolder(const TCommandLine& line, bool create) {
  std::string folder = line.Folder.empty() ? ExecutableFolder() : line.Folder;
  std::error_code error;
  auto status = std::filesystem::status(folder, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_directory(status))
    throw StartError("--dir " + folder + ": not a folder", kFailed);
  if (create && !std::filesystem::exists(status)) {
    std::filesystem::create_directories(folder, error);
    if (error) throw StartError("--dir " + folder + ": cannot be created: " + error.message(), kFailed);
  }
  auto canonical = std::filesystem::weakly_canonical(folder, error);
  std::string path = error ? folder : canonical.string();
  const char separator = std::filesystem::path::preferred_separator;
  if (path.back() != '/' && path.back() != separator) path += separator;
  return path;
}

// ---- Settings

int CheckConfig(const std::string& folder, int mode) {
  std::string optionFile = folder + "Option.ini";
  std::error_code ignored;
  std::cout << "option file: " << optionFile
            << (std::filesystem::exists(optionFile, ignored) ? "" : " (missing: the defaults)")
            << "\n";
  for (const std::string& line : EffectiveSettingsLines(optionFile)) std::cout << line << "\n";
  std::vector<TOptionProblem> problems = CheckOptionFile(optionFile, mode);
  for (const TOptionProblem& problem : problems)
    std::cout << OptionProblemLine(optionFile, problem) << "\n";
  std::cout << (problems.empty() ? "no problems\n"
                                 : std::to_string(problems.size()) + " problem(s)\n");
  return problems.empty() ? 0 : kFailed;
}

// Warns of each problem on standard error and in the log. Returns the lines of the problems
// that forbid starting.
std::string ReportOptionProblems(int mode) {
  std::string optionFile = ProgramFolder + "Option.ini";
  std::string refusals;
  for (const TOptionProblem& problem : CheckOptionFile(optionFile, mode)) {
    std::string line = OptionProblemLine(optionFile, problem);
    std::cerr << line << std::endl;
    LogLine(platform::Utf8ToGbk(line));
    if (problem.RefusesStart) refusals += (refusals.empty() ? "" : "\n") + line;
  }
  return refusals;
}

// ---- Display

bool HasDisplay() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// The window module: beside the program in the build tree, in the install's library folder
// otherwise.
const TWindowFrontEnd& LoadWindowFrontEnd() {
  const std::string advice = "; use --headless to serve without a window";
  platform::ProgramModule module =
      platform::LoadProgramModule(kWindowModuleFileName, NORVIK_WINDOW_MODULE_DIR);
  if (module.found.empty())
    throw StartError("no window module (" + module.candidates[0].string() + " or " +
                         module.candidates[1].string() + ")" + advice,
                     kFailed);
  std::string reason = module.reason;
  auto* entry = module.library
                    ? module.library->Get<const TWindowFrontEnd*()>(kWindowFrontEndExport, reason)
                    : nullptr;
  if (entry == nullptr)
    throw StartError(
        "cannot load the window module " + module.found.string() + ": " + reason + advice,
        kFailed);
  return *entry();
}

// The window front end with its display open, for the life of the object.
class TWindowDisplay {
 public:
  TWindowDisplay(int& argc, char** argv) {
    if (!HasDisplay())
      throw StartError("no display to show the window on; use --headless to serve without it",
                       kFailed);
    frontEnd_ = &LoadWindowFrontEnd();
    frontEnd_->OpenDisplay(&argc, argv, kProgramName);
  }
  ~TWindowDisplay() { frontEnd_->CloseDisplay(); }
  TWindowDisplay(const TWindowDisplay&) = delete;
  TWindowDisplay& operator=(const TWindowDisplay&) = delete;

  const TWindowFrontEnd& FrontEnd() const { return *frontEnd_; }

 private:
  const TWindowFrontEnd* frontEnd_;
};

// ---- Serving

// Lines for the console; held back until the listener is bound, so that nothing claims to
// serve before it does.
class TConsoleMemo : public TInfoMemo {
 public:
  void AddLine(std::u16string_view line) override {
    if (holding_)
      held_.push_back(Utf16ToUtf8(line));
    else
      std::cout << Utf16ToUtf8(line) << std::endl;
  }
  void Release() {
    holding_ = false;
    for (const std::string& line : held_) std::cout << line << std::endl;
    held_.clear();
  }

 private:
  bool holding_ = true;
  std::vector<std::string> held_;
};

// The headless interface: the main window's start and stop duties around a wait for a stop
// request.
int RunHeadless() {
  TConsoleMemo memo;
  TInterfaceListener listener(memo, CreateMessageHandler);
  try {
    StartListenerReported(listener);
  } catch (const std::exception&) {
    return kFailed;  // already said and logged
  }
  memo.Release();
  platform::WaitForStopRequest();
  try {
    listener.StopListener();
  } catch (const std::exception& e) {
    std::cerr << kProgramName << ": " << e.what() << std::endl;
  }
  return 0;
}

// In door-lock mode creates and opens the door-lock device and publishes it while `serve` runs,
// then closes it. Only the door-lock interface opens the encoder: another interface may run
// beside it.
int ServeWithDoorlock(const std::function<int()>& serve) {
  std::unique_ptr<TBaseDoorlock> device;
  if (InterfaceMode == imDoorlock)
    device = CreateDoorlock();
  else
    ReportLine("encoder: not used by this interface");
  Doorlock = device.get();
  int status = serve();
  Doorlock = nullptr;
  if (device) device->ClosePort();
  return status;
}

int Run(int argc, char** argv) {
  int status = 0;
  std::optional<TCommandLine> commandLine = ParseCommandLine(argc, argv, status);
  if (!commandLine) return status;
  if (commandLine->CheckConfig)
    return CheckConfig(PrepareFolder(*commandLine, false), commandLine->Mode);
  if (!commandLine->ImportFrom.empty())
    return ImportStore(PrepareFolder(*commandLine, false), commandLine->ImportFrom, std::cout);

  if (kHeadlessOnly) commandLine->Headless = true;
  // The window's display is tried first: a program that cannot show it leaves no file behind.
  std::optional<TWindowDisplay> window;
  if (!commandLine->Headless) window.emplace(argc, argv);
  std::string folder = PrepareFolder(*commandLine, true);
  if (commandLine->Headless) platform::CatchStopRequests();

  ReportLine(std::string(kProgramName) + " " + NORVIK_VERSION);
  InitializeOptionsAndLog(folder);
  InterfaceMode = commandLine->Mode;
  if (std::string refusals = ReportOptionProblems(InterfaceMode); !refusals.empty()) {
    if (window) window->FrontEnd().ShowError(refusals.c_str());
    ProcessFinalization();
    return kRefused;
  }
  OpenRecordStore();
  ReportProcessObjects(!commandLine->Folder.empty());

  if (commandLine->Headless) {
    status = ServeWithDoorlock(RunHeadless);
  } else {
    status = ServeWithDoorlock([&] {
      window->FrontEnd().RunInterface();
      return 0;
    });
  }
  ProcessFinalization();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const StartError& error) {
    std::cerr << kProgramName << ": " << error.what() << std::endl;
    return error.Status;
  } catch (const std::exception& error) {
    std::cerr << kProgramName << ": " << error.what() << std::endl;
    return kFailed;
  } catch (...) {
    std::cerr << kProgramName << ": stopped by an unknown error" << std::endl;
    return kFailed;
  }
}
