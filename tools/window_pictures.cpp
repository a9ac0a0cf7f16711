// norvik-window-pictures: renders the main window and each dialog to PNG files, with no display
// needed (the offscreen platform), for the README and for reviewing the layouts.
#include <QApplication>
#include <QDir>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "device/doorlock_test_form.h"
#include "device/hand_test_form.h"
#include "device/option_form.h"
#include "host/about_form.h"
#include "host/change_password_form.h"
#include "host/check_password_form.h"
#include "host/interface_listener.h"
#include "host/main_form.h"
#include "host/process_objects.h"
#include "messages/member_test_form.h"

namespace {

const char* const kUsage =
    "Usage: norvik-window-pictures [FOLDER | --help | --version]\n"
    "\n"
    "Renders the main window and each dialog of NorvikDoorlock to PNG files in FOLDER (default:\n"
    "the current folder), with the default settings. The main window's listener is started on\n"
    "a free port while it is drawn.\n";

// The test dialogs show their dates from this moment, so the pictures do not change by the day.
TDateTime PictureTime() {
  using namespace std::chrono;
  return local_days{2024y / 5 / 1} + 14h + 30min;
}

bool Save(QWidget& widget, const QDir& folder, const char* name) {
  QString path = folder.filePath(name);
  widget.ensurePolished();
  if (!widget.grab().save(path)) {
    std::cerr << "norvik-window-pictures: cannot write " << path.toStdString() << "\n";
    return false;
  }
  std::cout << path.toStdString() << "\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::string arg = argv[1];
    if (arg == "--version") {
      std::cout << "norvik-window-pictures " NORVIK_VERSION "\n";
      return 0;
    }
    std::cout << kUsage;
    return arg == "--help" || arg == "-h" ? 0 : 2;
  }
  std::string folderArgument = argc == 2 ? argv[1] : ".";
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  QDir folder(QString::fromStdString(folderArgument));
  if (!folder.mkpath(".")) {
    std::cerr << "norvik-window-pictures: cannot create " << folderArgument << "\n";
    return 1;
  }

  // Default settings, never written anywhere; no log, no store, no device.
  TOption doorlockOption("");
  TSysOption sysOption("");
  sysOption.DoorlockPortNo = 0;  // any free port
  DoorlockOption = &doorlockOption;
  SysOption = &sysOption;
  InterfaceMode = imDoorlock;

  TMainForm mainForm;
  TCheckPasswordForm checkPassword(&mainForm);
  TChangePasswordForm changePassword(&mainForm);
  TAboutForm about;
  TOptionForm option(&mainForm);
  TDoorlockTestForm doorlockTest(&mainForm, PictureTime);
  THandTestForm handTest(&mainForm, PictureTime);
  TMemberTestForm memberTest;
  bool saved = Save(mainForm, folder, "main-window.png") &&
               Save(checkPassword, folder, "check-password.png") &&
               Save(changePassword, folder, "change-password.png") &&
               Save(about, folder, "about.png") && Save(option, folder, "option.png") &&
               Save(doorlockTest, folder, "doorlock-test.png") &&
               Save(handTest, folder, "hand-test.png") && Save(memberTest, folder, "member-test.png");
  return saved ? 0 : 1;
}
