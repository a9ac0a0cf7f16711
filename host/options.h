#pragma once
// The settings in Option.ini: the system options (section SysOption and part of DoorlockOption)
// and the door-lock options (the encoder's port, lock system code and lock type). Both are read
// once at start-up and written back only on request; each Load and Save opens the file afresh.
#include <cstdint>
#include <span>
#include <string>

class TSysOption {
 public:
  explicit TSysOption(std::string path) : Path(std::move(path)) {}

  void Load();
  // Writes every key from its field; raises platform::ProfileWriteError.
  void Save() const;

  int32_t DoorlockPortNo = 8886;
  int32_t HandPortNo = 8886;
  bool UseNativeDoorlockDb = false;
  bool SaveDoorlockRecord = false;
  int32_t PolicePortNo = 8885;
  int32_t MemberPortNo = 8883;
  int32_t ScanPortNo = 8881;
  std::string Path;
  std::string Password = "tavrex";
  int32_t DelayMinutes = 0;
  int32_t DelayMinutes2 = 0;
  bool WriteLog = true;
  bool AutoReadDoorCard = false;
  std::string PmsServer = "127.0.0.1";
  int32_t PmsServerPort = 9873;

  // The listener's limits. Read only: Save never writes them, so they stay as the hotel's IT
  // wrote them.
  int32_t MaxConnections = 1024;        // 0: no limit
  int32_t MaxConnectionsPerClient = 0;  // 0: no limit
  std::string ListenAddress;            // empty: every local IPv4 address
  std::string AllowedClients;           // addresses and CIDR ranges; empty: anyone
  int32_t RequestTimeoutSeconds = 30;   // 0: a begun request may take for ever
};

class TOption {
 public:
  explicit TOption(std::string path) : Path(std::move(path)) {}

  void Load();
  // Raises platform::ProfileWriteError.
  void Save() const;

  // The encoder port index of PortName ("USB" and "COM6" both give 5); -1 for an unknown name.
  int PortIndex() const;
  // The lock type index of LockTypeName (1 "TM" to 5 "Rf50"); -1 for an unknown name.
  int LockTypeIndex() const;

  std::string Path;
  std::string PortName = "COM1";
  std::string Password = "40731862";  // the hotel's lock system code
  std::string LockTypeName = "IC";
};

// Profile integers: decimal, or hexadecimal after "0x"/"0X"; anything else gives `defaultValue`.
int32_t ParseProfileInteger(const std::string& text, int32_t defaultValue);

// ---- Known keys

enum class TOptionType { String, Integer, Boolean };

// One key that the program reads from Option.ini, with its type and default as text.
struct TOptionKey {
  const char* Section;
  const char* Key;
  TOptionType Type;
  const char* Default;
};

// Every section and key the program knows, in the order each option object loads them. A key or
// section in the file that is not here is reported as unknown by the settings check.
std::span<const TOptionKey> KnownOptionKeys();
