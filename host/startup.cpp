/*
 * Builds the process-wide objects from the program folder and tears them down again: the options
 * come first, then the day's log, then the record store. ProcessFinalization frees only the record
 * store and the log. ReportProcessObjects dereferences SysOption, LogFile and
 * DoorlockRecordManager, so it needs a full ProcessInitialization first. CreateMessageHandler and
 * StartListenerReported both read InterfaceMode, which start-up must set before either is called.
 */
#include "host/startup.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "device/doorlock.h"
#include "host/interface_listener.h"
#include "host/message_texts.h"
#include "host/process_objects.h"
#include "messages/doorlock_message_handler.h"
#include "messages/doorlock_record_manager.h"
#include "messages/hand_message_handler.h"
#include "messages/member_message_handler.h"
#include "messages/police_message_handler.h"
#include "platform/codepage.h"
#include "platform/process.h"

namespace {

std::string OptionFileName() { return ProgramFolder + "Option.ini"; }

// The build tree the executable lies in (the folder holding CMakeCache.txt), or "".
std::string BuildTreeOf(const std::filesystem::path& executable) {
  // A filesystem error while probing counts as "no CMakeCache.txt here", so the search goes on
  // upward.
  std::error_code ignored;
  // Walks up from the executable's folder: /x/build/bin/app checks /x/build/bin, then /x/build,
  // then /x, then /. The root test below ends the loop, because the root's parent_path is the root
  // itself.
  for (auto folder = executable.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    if (std::filesystem::exists(folder / "CMakeCache.txt", ignored)) return folder.string();
    if (folder == folder.root_path()) break;
  }
  return "";
}

}  // namespace

void InitializeOptionsAndLog(const std::string& programFolder) {
  // Option.ini holds the administrator password, Client.db and the logs hold guests' names:
  // whatever the program creates is for its owner and group only (a service's UMask may be
  // stricter still).
  platform::RestrictNewFiles();
  ProgramFolder = programFolder;
  // Both option objects read the same Option.ini, each opening it for itself. The log is created
  // only after them, and whether it is written depends on SysOption->WriteLog.
  DoorlockOption = new TOption(OptionFileName());
  DoorlockOption->Load();
  SysOption = new TSysOption(OptionFileName());
  SysOption->Load();
  LogFile = new TLogFile(DailyLogFileName(ProgramFolder));
}

void OpenRecordStore() {
  DoorlockRecordManager = new TDoorlockRecordManager();
  DoorlockRecordManager->OpenConfigured(ProgramFolder);
}

void ProcessInitialization(const std::string& programFolder) {
  InitializeOptionsAndLog(programFolder);
  OpenRecordStore();
}

void ProcessFinalization() {
  // Frees in the reverse of creation order. DoorlockOption and SysOption stay allocated.
  delete DoorlockRecordManager;
  DoorlockRecordManager = nullptr;
  delete LogFile;
  LogFile = nullptr;
}

std::unique_ptr<TBaseDoorlock> CreateDoorlock() {
  std::string bound;
  // BindLockGateway fills `bound` with a description for the report line. A failed open does not
  // throw; it is only reported through OpenOutcome.
  auto device = std::make_unique<TNorvikDoorlock>(BindLockGateway(ProgramFolder, &bound));
  device->OpenPort();
  ReportLine("encoder: " + bound + "; " + device->OpenOutcome);
  return device;
}

std::unique_ptr<TMessageHandler> CreateMessageHandler(TInfoMemo& memo) {
  // Mode 0, which holds until start-up sets it, and any unknown value fall to the default and
  // raise logic_error.
  switch (InterfaceMode) {
    case imDoorlock: return std::make_unique<TDoorlockMessageHandler>(memo);
    case imPolice: return std::make_unique<TPoliceMessageHandler>(memo);
    case imMember: return std::make_unique<TMemberMessageHandler>(memo);
    case imHand: return std::make_unique<THandMessageHandler>(memo);
    default: throw std::logic_error("no handler for interface mode " + std::to_string(InterfaceMode));
  }
}

void StartListenerReported(TInterfaceListener& listener) {
  const TInterfaceMode* mode = FindInterfaceMode(InterfaceMode);
  // An unlisted mode is still named in the messages, as "mode N".
  std::string name = mode ? mode->Name : "mode " + std::to_string(InterfaceMode);
  int port = InterfacePort(InterfaceMode);
  try {
    listener.StartListener();
  } catch (const std::exception& error) {
    LogLine(platform::Utf8ToGbk(texts::kListenFailed) + std::to_string(port) + ": " + error.what());
    std::cerr << "NorvikDoorlock: the " << name << " interface cannot listen on port " << port
              << ": " << error.what() << std::endl;
    // The error is raised again so that the front end decides whether start-up ends.
    throw;
  }
  ReportLine("interface: " + name + " (mode " + std::to_string(InterfaceMode) +
             "), listening on port " + std::to_string(listener.Port()));
}

void ReportLine(std::string_view text) { std::cout << text << std::endl; }

void ReportProcessObjects(bool fromCommandLine) {
  std::string folder = "program folder: " + ProgramFolder;
  if (fromCommandLine) {
    ReportLine(folder + " (--dir)");
  } else {
    std::string buildTree;
    try {
      buildTree = BuildTreeOf(platform::ExecutablePath());
    } catch (const std::exception&) {
      // No note then: the folder line says where the files go.
    }
    ReportLine(folder + " (the executable's folder)");
    if (!buildTree.empty())
      ReportLine("note: the executable lies in the build tree " + buildTree +
                 "; Option.ini, the logs and Client.db are kept there and go with it: "
                 "give --dir to keep them elsewhere");
  }
  // Only a warning is printed here; nothing stops start-up.
  if (::access(ProgramFolder.c_str(), W_OK) != 0)
    ReportLine("warning: the program folder is not writable: no log file is written and "
               "Client.db cannot be created or changed; serving goes on");
  std::error_code ignored;
  // An error while probing counts as a missing file.
  bool optionFile = std::filesystem::exists(OptionFileName(), ignored);
  ReportLine("option file: " + OptionFileName() +
             (optionFile ? ": read" : ": missing, the defaults are used"));
  ReportLine("log file: " + (SysOption->WriteLog ? LogFile->FileName : "switched off (WriteLog=0)"));
  // DoorlockRecordManager must exist, so OpenRecordStore must already have run.
  ReportLine(DoorlockRecordManager->StatusLine());
}
