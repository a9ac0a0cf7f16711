#pragma once
// Binds the encoder library lockgateway by name at start-up.
#include <cstdint>
#include <string>

#include "lockgateway/lockgateway.h"

// The seven functions of the encoder library, as bound.
struct LockGateway {
  decltype(&::SelectDoorLockType) SelectDoorLockType;
  decltype(&::MakeCardOpenPort) MakeCardOpenPort;
  decltype(&::SystemInitialization) SystemInitialization;
  decltype(&::GetBeep) GetBeep;
  decltype(&::ReadRom) ReadRom;
  decltype(&::MakeGuestCard) MakeGuestCard;
  decltype(&::ReadGuestCard) ReadGuestCard;
};

// Loads liblockgateway from `programFolder` (with its trailing separator), or else through the
// system loader's search path, and binds the seven functions by name. Before loading, points the
// emulated encoder at `programFolder` + "Encoder" unless LOCKGATEWAY_STATE_DIR is already set.
//
// When the library or one of its functions cannot be found, logs "门锁接口库加载失败: " with the
// loader's reason and returns UnboundLockGateway(): the device then behaves as if no encoder were
// connected, every call failing with -2 ("没有检测到发卡机!"), so OpenPort fails with its usual
// log line and every card operation fails.
// Call it once at start-up, before other threads run: it may set an environment variable.
// `outcome`, when given, receives what was bound or why not (UTF-8), for the start-up report.
LockGateway BindLockGateway(const std::string& programFolder, std::string* outcome = nullptr);

// Functions that answer -2 ("no encoder detected") to every call.
LockGateway UnboundLockGateway();
