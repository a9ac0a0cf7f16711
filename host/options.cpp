#include "host/options.h"

#include <array>
#include <charconv>
#include <string_view>
#include <utility>

#include "platform/profile_file.h"

namespace {

constexpr const char* kSysSection = "SysOption";
constexpr const char* kDoorlockSection = "DoorlockOption";

// Reads and writes the keys of one option object against one file.
class Profile {
 public:
  explicit Profile(const std::string& path) : path_(path) {}

  std::string ReadString(const char* section, const char* key, const std::string& def) const {
    return platform::ReadProfileString(path_, section, key, def);
  }
  int32_t ReadInteger(const char* section, const char* key, int32_t def) const {
    return ParseProfileInteger(platform::ReadProfileString(path_, section, key, ""), def);
  }
  bool ReadBool(const char* section, const char* key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
  }

  void WriteString(const char* section, const char* key, const std::string& value) const {
    platform::WriteProfileString(path_, section, key, value);
  }
  void WriteInteger(const char* section, const char* key, int32_t value) const {
    WriteString(section, key, std::to_string(value));
  }
  void WriteBool(const char* section, const char* key, bool value) const {
    WriteString(section, key, value ? "1" : "0");
  }

 private:
  const std::string& path_;
};

int IndexOf(std::string_view name, std::initializer_list<std::pair<std::string_view, int>> table) {
  for (const auto& [candidate, index] : table)
    if (name == candidate) return index;
  return -1;
}

// Read elsewhere than here: the record store's database address (never saved).
constexpr const char* kDatabaseSection = "Database";

constexpr TOptionKey kKnownKeys[] = {
    {kSysSection, "Password", TOptionType::String, "tavrex"},
    {kSysSection, "DoorlockPortNo", TOptionType::Integer, "8886"},
    {kSysSection, "HandPortNo", TOptionType::Integer, "8886"},
    {kSysSection, "PolicePortNo", TOptionType::Integer, "8885"},
    {kSysSection, "MemberPortNo", TOptionType::Integer, "8883"},
    {kSysSection, "ScanPortNo", TOptionType::Integer, "8881"},
    {kSysSection, "WriteLog", TOptionType::Boolean, "1"},
    {kDoorlockSection, "DelayMinutes", TOptionType::Integer, "0"},
    {kDoorlockSection, "DelayMinutes2", TOptionType::Integer, "0"},
    {kDoorlockSection, "UseNativeDoorlockDb", TOptionType::Boolean, "0"},
    {kDoorlockSection, "SaveDoorlockRecord", TOptionType::Boolean, "0"},
    {kDoorlockSection, "AutoReadDoorCard", TOptionType::Boolean, "0"},
    {kDoorlockSection, "PmsServer", TOptionType::String, "127.0.0.1"},
    {kDoorlockSection, "PmsServerPort", TOptionType::Integer, "9873"},
    {kSysSection, "MaxConnections", TOptionType::Integer, "1024"},
    {kSysSection, "MaxConnectionsPerClient", TOptionType::Integer, "0"},
    {kSysSection, "ListenAddress", TOptionType::String, ""},
    {kSysSection, "AllowedClients", TOptionType::String, ""},
    {kSysSection, "RequestTimeoutSeconds", TOptionType::Integer, "30"},
    {kDoorlockSection, "PortName", TOptionType::String, "COM1"},
    {kDoorlockSection, "Password", TOptionType::String, "40731862"},
    {kDoorlockSection, "LockTypeName", TOptionType::String, "IC"},
    {kDatabaseSection, "Url", TOptionType::String, ""},
};

}  // namespace

std::span<const TOptionKey> KnownOptionKeys() { return kKnownKeys; }

int32_t ParseProfileInteger(const std::string& text, int32_t defaultValue) {
  std::string_view digits = text;
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  if (digits.empty()) return defaultValue;
  if (base == 16) {
    // Up to eight hex digits, taken as the 32 bits of the value.
    uint32_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (error != std::errc() || end != digits.data() + digits.size()) return defaultValue;
    return static_cast<int32_t>(value);
  }
  if (digits.front() == '+') digits.remove_prefix(1);
  int32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return defaultValue;
  return value;
}

void TSysOption::Load() {
  Profile ini(Path);
  Password = ini.ReadString(kSysSection, "Password", "tavrex");
  DoorlockPortNo = ini.ReadInteger(kSysSection, "DoorlockPortNo", 8886);
  HandPortNo = ini.ReadInteger(kSysSection, "HandPortNo", 8886);
  PolicePortNo = ini.ReadInteger(kSysSection, "PolicePortNo", 8885);
  MemberPortNo = ini.ReadInteger(kSysSection, "MemberPortNo", 8883);
  ScanPortNo = ini.ReadInteger(kSysSection, "ScanPortNo", 8881);
  WriteLog = ini.ReadBool(kSysSection, "WriteLog", true);
  DelayMinutes = ini.ReadInteger(kDoorlockSection, "DelayMinutes", 0);
  DelayMinutes2 = ini.ReadInteger(kDoorlockSection, "DelayMinutes2", 0);
  UseNativeDoorlockDb = ini.ReadBool(kDoorlockSection, "UseNativeDoorlockDb", false);
  SaveDoorlockRecord = ini.ReadBool(kDoorlockSection, "SaveDoorlockRecord", false);
  AutoReadDoorCard = ini.ReadBool(kDoorlockSection, "AutoReadDoorCard", false);
  PmsServer = ini.ReadString(kDoorlockSection, "PmsServer", "127.0.0.1");
  PmsServerPort = ini.ReadInteger(kDoorlockSection, "PmsServerPort", 9873);
  MaxConnections = ini.ReadInteger(kSysSection, "MaxConnections", 1024);
  MaxConnectionsPerClient = ini.ReadInteger(kSysSection, "MaxConnectionsPerClient", 0);
  ListenAddress = ini.ReadString(kSysSection, "ListenAddress", "");
  AllowedClients = ini.ReadString(kSysSection, "AllowedClients", "");
  RequestTimeoutSeconds = ini.ReadInteger(kSysSection, "RequestTimeoutSeconds", 30);
}

void TSysOption::Save() const {
  Profile ini(Path);
  ini.WriteString(kSysSection, "Password", Password);
  ini.WriteInteger(kSysSection, "DoorlockPortNo", DoorlockPortNo);
  ini.WriteInteger(kSysSection, "HandPortNo", HandPortNo);
  ini.WriteInteger(kSysSection, "PolicePortNo", PolicePortNo);
  ini.WriteInteger(kSysSection, "MemberPortNo", MemberPortNo);
  ini.WriteInteger(kSysSection, "ScanPortNo", ScanPortNo);
  ini.WriteBool(kSysSection, "WriteLog", WriteLog);
  ini.WriteInteger(kDoorlockSection, "DelayMinutes", DelayMinutes);
  ini.WriteInteger(kDoorlockSection, "DelayMinutes2", DelayMinutes2);
  ini.WriteBool(kDoorlockSection, "UseNativeDoorlockDb", UseNativeDoorlockDb);
  ini.WriteBool(kDoorlockSection, "SaveDoorlockRecord", SaveDoorlockRecord);
  ini.WriteBool(kDoorlockSection, "AutoReadDoorCard", AutoReadDoorCard);
  ini.WriteString(kDoorlockSection, "PmsServer", PmsServer);
  ini.WriteInteger(kDoorlockSection, "PmsServerPort", PmsServerPort);
}

void TOption::Load() {
  Profile ini(Path);
  PortName = ini.ReadString(kDoorlockSection, "PortName", "COM1");
  Password = ini.ReadString(kDoorlockSection, "Password", "40731862");
  LockTypeName = ini.ReadString(kDoorlockSection, "LockTypeName", "IC");
}

void TOption::Save() const {
  Profile ini(Path);
  ini.WriteString(kDoorlockSection, "PortName", PortName);
  ini.WriteString(kDoorlockSection, "Password", Password);
  ini.WriteString(kDoorlockSection, "LockTypeName", LockTypeName);
}

int TOption::PortIndex() const {
  return IndexOf(PortName, {{"USB", 5}, {"COM1", 0}, {"COM2", 1}, {"COM3", 2},
                            {"COM4", 3}, {"COM5", 4}, {"COM6", 5}});
}

int TOption::LockTypeIndex() const {
  return IndexOf(LockTypeName, {{"TM", 1}, {"IC", 2}, {"Rf56", 3}, {"Rf57", 4}, {"Rf50", 5}});
}
