// The window front end as the program loads it: the display, the error box and the main window.
#include "host/window_module.h"

#include <QApplication>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/error_box.h"
#include "host/main_form.h"

namespace {

std::unique_ptr<QApplication> application;

// Qt ends the process with abort() when it cannot open the display; while the application
// object is made, its messages are kept and its last word becomes one line and a plain exit.
std::string programName;
std::string firstDisplayMessage;

void DisplayProbeMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (firstDisplayMessage.empty()) firstDisplayMessage = message.section('\n', 0, 0).toStdString();
  if (type != QtFatalMsg) return;
  const char* display = std::getenv("DISPLAY");
  std::cerr << programName << ": no working display (DISPLAY='" << (display ? display : "")
            << "'): " << firstDisplayMessage << "; use --headless to serve without a window"
            << std::endl;
  std::_Exit(1);
}

void OpenDisplay(int* argc, char** argv, const char* name) {
  programName = name;
  QtMessageHandler previous = qInstallMessageHandler(DisplayProbeMessages);
  application = std::make_unique<QApplication>(*argc, argv);
  qInstallMessageHandler(previous);
}

void ShowError(const char* message) { ShowStandardError(std::runtime_error(message)); }

void CloseDisplay() { application.reset(); }

const TWindowFrontEnd frontEnd{OpenDisplay, ShowError, RunInterface, CloseDisplay};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TWindowFrontEnd* NorvikWindowFrontEnd() {
  return &frontEnd;
}
