#pragma once
// The process-wide objects. Start-up creates each once; every part of the program reaches them
// here. A device reference may stay empty: test it before use.
#include <atomic>
#include <string>

#include "host/log_file.h"
#include "host/options.h"
#include "platform/codepage.h"

class TBaseDoorlock;
class TDoorlockRecordManager;
class TPoliceDevice;
class TMemberDevice;
class THandDevice;

// The program folder, with a trailing separator: Option.ini, the daily logs and Client.db lie here.
inline std::string ProgramFolder;

inline TOption* DoorlockOption = nullptr;
inline TSysOption* SysOption = nullptr;
inline TLogFile* LogFile = nullptr;
inline TDoorlockRecordManager* DoorlockRecordManager = nullptr;
inline TBaseDoorlock* Doorlock = nullptr;
// The devices of the police, member-card and hand-tag interfaces; this program provides none.
inline TPoliceDevice* PoliceDevice = nullptr;
inline TMemberDevice* MemberDevice = nullptr;
inline THandDevice* HandDevice = nullptr;

// 1 door lock, 2 police, 3 member card, 4 hand tag; 0 until start-up sets it.
inline std::atomic<int> InterfaceMode{0};

// Set by a door-lock issue-card request; while true the listener keeps door-lock connections open.
inline std::atomic<bool> KeepConnection{false};

// Writes one line of GBK text to the process-wide log, if there is one.
inline void LogLine(std::string_view text) {
  if (LogFile != nullptr) LogFile->WriteLine(text);
}

// Writes one line of wide text, converted to GBK, to the process-wide log.
inline void LogLine(std::u16string_view text) {
  if (LogFile != nullptr) LogFile->WriteLine(platform::Utf16ToGbk(text));
}
