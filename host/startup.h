#pragma once
// Start-up and shutdown of the interface server, around whichever front end runs it (the main
// window, or the headless loop that waits for a stop signal), and the start-up report: one line
// per step on standard output, in UTF-8, saying what the process is about to serve with.
#include <memory>
#include <string>
#include <string_view>

#include "host/info_memo.h"
#include "host/message_handler.h"

class TBaseDoorlock;
class TInterfaceListener;

// Process initialisation, in order: door-lock options, system options, the day's log file, the
// room record store (Client.db, or the database Option.ini names; a failure is logged and start-up
// goes on).
void ProcessInitialization(const std::string& programFolder);
// Its first three steps: the options and the log file, but no record store yet.
void InitializeOptionsAndLog(const std::string& programFolder);
// Its last step: opens the record store in the program folder.
void OpenRecordStore();
// Frees the record store and the log file, in reverse order.
void ProcessFinalization();

// Binds the encoder library, creates the door-lock device and opens it; the outcome is only
// logged, and reported on standard output. The caller publishes the device for the duration of
// the interface.
std::unique_ptr<TBaseDoorlock> CreateDoorlock();

// The handler of the process's interface mode for one request.
std::unique_ptr<TMessageHandler> CreateMessageHandler(TInfoMemo& memo);

// Starts the listener. Once the port is bound, reports the mode and its port. When it cannot be
// bound, logs that, says it on standard error and raises the listener's error again.
void StartListenerReported(TInterfaceListener& listener);

// One line of the start-up report on standard output (UTF-8).
void ReportLine(std::string_view text);

// The lines about the program folder, option file, log file and record store, after
// ProcessInitialization. `fromCommandLine`: the folder was given with --dir.
void ReportProcessObjects(bool fromCommandLine);
