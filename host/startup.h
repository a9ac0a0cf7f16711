#pragma once
// Start-up and shutdown of the interface server, around whichever front end runs it (the main
// window, or the headless loop that waits for a stop signal).
#include <memory>
#include <string>

#include "host/info_memo.h"
#include "host/message_handler.h"

class TBaseDoorlock;

// Process initialisation, in order: door-lock options, system options, the day's log file, the
// room record store (Client.db, or the database Option.ini names; a failure is logged and start-up
// goes on).
void ProcessInitialization(const std::string& programFolder);
// Frees the record store and the log file, in reverse order.
void ProcessFinalization();

// Binds the encoder library, creates the door-lock device and opens it; the outcome is only
// logged. The caller publishes the device for the duration of the interface.
std::unique_ptr<TBaseDoorlock> CreateDoorlock();

// The handler of the process's interface mode for one request.
std::unique_ptr<TMessageHandler> CreateMessageHandler(TInfoMemo& memo);
