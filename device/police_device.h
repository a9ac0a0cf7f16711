#pragma once
// The source of the police interface's guest records: an outside device, reached through the
// process-wide PoliceDevice, that this program does not provide.
#include <optional>
#include <string>

// The guest's identity record; texts are GBK.
struct TGuest {
  std::string RoomNo;
  std::string EnterTime;
  std::string IdCardNo;
  std::string Name;
  std::string Nationality;
  std::string GenderCode;  // a whole number; the salutation is this plus 1
  std::string CountryCode;
  std::string ProvinceCode;
  std::string Address;
  std::string Birthday;
};

class TPoliceDevice {
 public:
  virtual ~TPoliceDevice() = default;

  virtual void ShowOptions() = 0;
  // The guest to report, or nothing. A copy: a record the device changes later cannot alter a
  // reply being built on another thread.
  virtual std::optional<TGuest> CurrentGuest() = 0;
};
