#include "host/startup.h"

#include "device/doorlock.h"
#include "host/interface_listener.h"
#include "host/process_objects.h"
#include "messages/doorlock_message_handler.h"
#include "messages/doorlock_record_manager.h"
#include "messages/hand_message_handler.h"
#include "messages/member_message_handler.h"
#include "messages/police_message_handler.h"

void ProcessInitialization(const std::string& programFolder) {
  ProgramFolder = programFolder;
  std::string optionFile = ProgramFolder + "Option.ini";
  DoorlockOption = new TOption(optionFile);
  DoorlockOption->Load();
  SysOption = new TSysOption(optionFile);
  SysOption->Load();
  LogFile = new TLogFile(DailyLogFileName(ProgramFolder));
  DoorlockRecordManager = new TDoorlockRecordManager();
  DoorlockRecordManager->OpenConfigured(ProgramFolder);
}

void ProcessFinalization() {
  delete DoorlockRecordManager;
  DoorlockRecordManager = nullptr;
  delete LogFile;
  LogFile = nullptr;
}

std::unique_ptr<TBaseDoorlock> CreateDoorlock() {
  auto device = std::make_unique<TNorvikDoorlock>(BindLockGateway(ProgramFolder));
  device->OpenPort();
  return device;
}

std::unique_ptr<TMessageHandler> CreateMessageHandler(TInfoMemo& memo) {
  switch (InterfaceMode) {
    case imDoorlock: return std::make_unique<TDoorlockMessageHandler>(memo);
    case imPolice: return std::make_unique<TPoliceMessageHandler>(memo);
    case imMember: return std::make_unique<TMemberMessageHandler>(memo);
    case imHand: return std::make_unique<THandMessageHandler>(memo);
    default: throw std::logic_error("no handler for interface mode " + std::to_string(InterfaceMode));
  }
}
