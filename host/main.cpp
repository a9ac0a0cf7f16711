// NorvikDoorlock: the interface server between the hotel's front-office system and the card
// encoder. It serves while its main window is open; without a window (--headless) it serves until
// SIGINT or SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "device/doorlock.h"
#include "host/error_box.h"
#include "host/interface_listener.h"
#include "host/main_form.h"
#include "host/option_check.h"
#include "host/process_objects.h"
#include "host/startup.h"
#include "messages/store_import.h"
#include "platform/codepage.h"
#include "platform/utf8.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsageError = 2;
constexpr int kRefused = 2;  // the settings forbid starting

const char* const kDescription =
    "Serves one interface of the hotel's front-office system on that interface's TCP port in\n"
    "Option.ini: by default the door-lock interface (DoorlockPortNo, default 8886). It serves\n"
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
  CLI::App app(kDescription, kProgramName);
  app.set_version_flag("--version", std::string(kProgramName) + " " + NORVIK_VERSION);
  app.add_flag("--headless", line.Headless,
               "run without a window; the information lines go to standard output and SIGINT or "
               "SIGTERM stops the server");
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

std::string ExecutableFolder() {
  return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}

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
  if (path.back() != '/') path += '/';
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

// Qt ends the process with abort() when it cannot open the display; while the application
// object is made, its messages are kept and its last word becomes one line and a plain exit.
std::string firstDisplayMessage;

void DisplayProbeMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (firstDisplayMessage.empty()) firstDisplayMessage = message.section('\n', 0, 0).toStdString();
  if (type != QtFatalMsg) return;
  const char* display = std::getenv("DISPLAY");
  std::cerr << kProgramName << ": no working display (DISPLAY='" << (display ? display : "")
            << "'): " << firstDisplayMessage << "; use --headless to serve without a window"
            << std::endl;
  std::_Exit(kFailed);
}

bool HasDisplay() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

std::unique_ptr<QApplication> OpenDisplay(int& argc, char** argv) {
  if (!HasDisplay())
    throw StartError("no display to show the window on; use --headless to serve without it",
                     kFailed);
  QtMessageHandler previous = qInstallMessageHandler(DisplayProbeMessages);
  auto application = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previous);
  return application;
}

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

// Stop signals are taken by sigwait only; every thread started later inherits the mask.
sigset_t BlockStopSignals() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  return stopSignals;
}

// The headless interface: the main window's start and stop duties around a wait for a signal.
int RunHeadless(const sigset_t& stopSignals) {
  TConsoleMemo memo;
  TInterfaceListener listener(memo, CreateMessageHandler);
  try {
    StartListenerReported(listener);
  } catch (const std::exception&) {
    return kFailed;  // already said and logged
  }
  memo.Release();
  int signal = 0;
  sigwait(&stopSignals, &signal);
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

  // The window's display is tried first: a program that cannot show it leaves no file behind.
  std::unique_ptr<QApplication> application;
  if (!commandLine->Headless) application = OpenDisplay(argc, argv);
  std::string folder = PrepareFolder(*commandLine, true);
  sigset_t stopSignals{};
  if (commandLine->Headless) stopSignals = BlockStopSignals();

  ReportLine(std::string(kProgramName) + " " + NORVIK_VERSION);
  InitializeOptionsAndLog(folder);
  InterfaceMode = commandLine->Mode;
  if (std::string refusals = ReportOptionProblems(InterfaceMode); !refusals.empty()) {
    if (application) ShowStandardError(std::runtime_error(refusals));
    ProcessFinalization();
    return kRefused;
  }
  OpenRecordStore();
  ReportProcessObjects(!commandLine->Folder.empty());

  if (commandLine->Headless) {
    status = ServeWithDoorlock([&] { return RunHeadless(stopSignals); });
  } else {
    status = ServeWithDoorlock([] {
      RunInterface();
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
