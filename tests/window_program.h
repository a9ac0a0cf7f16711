#pragma once
// The process-wide objects of the program in a fresh temporary program folder, made by the real
// start-up, for the window tests: the options from Option.ini, the day's log, the record store
// (Client.db) and the door-lock device over an emulated encoder in the folder's Encoder. The
// listener port is a free one.
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <string>

#include "device/doorlock.h"
#include "host/interface_listener.h"
#include "host/process_objects.h"
#include "host/startup.h"
#include "lockgateway/emulated_encoder.h"
#include "tests/file_text.h"
#include "tests/tcp_client.h"

class WindowProgram {
 public:
  // `sysOptions` and `doorlockOptions` are lines ("Key=Value\r\n") for those sections.
  explicit WindowProgram(const std::string& sysOptions = "",
                         const std::string& doorlockOptions = "")
      : port_(FreeLoopbackPort()) {
    WriteFileText(File("Option.ini"), "[SysOption]\r\nDoorlockPortNo=" + std::to_string(port_) +
                                          "\r\n" + sysOptions + "[DoorlockOption]\r\n" +
                                          doorlockOptions);
    ::unsetenv("LOCKGATEWAY_STATE_DIR");  // the encoder of this folder
    ProcessInitialization(Folder());
    InterfaceMode = imDoorlock;
    device_ = CreateDoorlock();
    Doorlock = device_.get();
  }
  ~WindowProgram() {
    Doorlock = nullptr;
    device_.reset();
    ProcessFinalization();
    delete DoorlockOption;
    DoorlockOption = nullptr;
    delete SysOption;
    SysOption = nullptr;
  }

  // With its trailing separator.
  std::string Folder() const { return dir_.path().toStdString() + "/"; }
  std::string File(const std::string& name) const { return Folder() + name; }
  int Port() const { return port_; }
  lockgateway::EmulatedEncoder Encoder() const { return lockgateway::EmulatedEncoder(File("Encoder")); }

 private:
  QTemporaryDir dir_;
  int port_;
  std::unique_ptr<TBaseDoorlock> device_;
};
