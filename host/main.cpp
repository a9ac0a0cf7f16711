// NorvikDoorlock: the interface server between the hotel's front-office system and the card
// encoder. It serves while its main window is open; without a window (--headless) it serves until
// SIGINT or SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "device/doorlock.h"
#include "host/interface_listener.h"
#include "host/main_form.h"
#include "host/process_objects.h"
#include "host/startup.h"
#include "platform/utf8.h"

namespace {

const char* const kUsage =
    "Usage: NorvikDoorlock [--headless] [--dir DIR] [--mode N]\n"
    "\n"
    "Serves one interface of the hotel's front-office system on that interface's TCP port in\n"
    "Option.ini: by default the door-lock interface (DoorlockPortNo, default 8886). It serves\n"
    "while its main window is open; closing the window asks for the administrator password.\n"
    "\n"
    "  --headless  run without a window; the information lines go to standard output and\n"
    "              SIGINT or SIGTERM stops the server\n"
    "  --dir DIR   use DIR as the program folder (Option.ini, the daily log, Client.db and the\n"
    "              emulated encoder's Encoder folder) instead of the executable's folder\n"
    "  --mode N    the interface: 1 door lock (default), 2 police (PolicePortNo, 8885),\n"
    "              3 member card (MemberPortNo, 8883), 4 hand tag (HandPortNo, 8886)\n"
    "  --help      show this text\n";

struct TCommandLine {
  bool Headless = false;
  std::string Folder;
  int Mode = imDoorlock;
};

// Exits with the usage when `text` is not an interface mode.
int ParseMode(const std::string& text) {
  if (text.size() == 1 && FindInterfaceMode(text[0] - '0') != nullptr) return text[0] - '0';
  std::cerr << "NorvikDoorlock: no interface mode '" << text << "'\n\n" << kUsage;
  std::exit(2);
}

// The folder of the running executable.
std::string ExecutableFolder() {
  return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}

TCommandLine ParseCommandLine(int argc, char** argv) {
  TCommandLine line;
  line.Folder = ExecutableFolder();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else if (arg == "--headless") {
      line.Headless = true;
    } else if (arg == "--dir" && i + 1 < argc) {
      line.Folder = argv[++i];
    } else if (arg == "--mode" && i + 1 < argc) {
      line.Mode = ParseMode(argv[++i]);
    } else {
      std::cerr << "NorvikDoorlock: unknown option '" << arg << "'\n\n" << kUsage;
      std::exit(2);
    }
  }
  std::filesystem::create_directories(line.Folder);
  line.Folder = std::filesystem::canonical(line.Folder).string();
  if (line.Folder.back() != '/') line.Folder += '/';
  return line;
}

class TConsoleMemo : public TInfoMemo {
 public:
  void AddLine(std::u16string_view line) override {
    std::cout << Utf16ToUtf8(line) << std::endl;
  }
};

// Qt aborts when it finds no platform to show windows on; say so plainly instead.
bool HasDisplay() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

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
    listener.StartListener();
  } catch (const std::exception& e) {
    std::cerr << "NorvikDoorlock: " << e.what() << std::endl;
    return 1;
  }
  int signal = 0;
  sigwait(&stopSignals, &signal);
  try {
    listener.StopListener();
  } catch (const std::exception& e) {
    std::cerr << "NorvikDoorlock: " << e.what() << std::endl;
  }
  return 0;
}

// In door-lock mode creates and opens the door-lock device and publishes it while `serve` runs,
// then closes it. Only the door-lock interface opens the encoder: another interface may run
// beside it.
int ServeWithDoorlock(const std::function<int()>& serve) {
  std::unique_ptr<TBaseDoorlock> device;
  if (InterfaceMode == imDoorlock) device = CreateDoorlock();
  Doorlock = device.get();
  int status = serve();
  Doorlock = nullptr;
  if (device) device->ClosePort();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  TCommandLine commandLine = ParseCommandLine(argc, argv);
  if (!commandLine.Headless && !HasDisplay()) {
    std::cerr << "NorvikDoorlock: no display to show the window on; use --headless to serve "
                 "without it\n";
    return 1;
  }
  sigset_t stopSignals{};
  if (commandLine.Headless) stopSignals = BlockStopSignals();

  ProcessInitialization(commandLine.Folder);
  InterfaceMode = commandLine.Mode;
  int status = 0;
  if (commandLine.Headless) {
    status = ServeWithDoorlock([&] { return RunHeadless(stopSignals); });
  } else {
    QApplication application(argc, argv);
    status = ServeWithDoorlock([] {
      RunInterface();
      return 0;
    });
  }
  ProcessFinalization();
  return status;
}
