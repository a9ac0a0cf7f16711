#pragma once
// The police interface: whatever the request, answer with the identity record of the current
// guest from the police device.
#include <optional>
#include <string>

#include "host/message_handler.h"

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

// The source of guest records, an outside device reached through the process-wide PoliceDevice.
class TPoliceDevice {
 public:
  virtual ~TPoliceDevice() = default;

  virtual void ShowOptions() = 0;
  // The guest to report, or nothing. A copy: a record the device changes later cannot alter a
  // reply being built on another thread.
  virtual std::optional<TGuest> CurrentGuest() = 0;
};

class TPoliceMessageHandler : public TMessageHandler {
 public:
  using TMessageHandler::TMessageHandler;

  // Logs the request, asks the police device for the current guest and answers with the
  // police reply. Never raises: without a device, or with a gender code that is not a whole
  // number, it logs "TPoliceMessageHandler.ProcessMessage.Error:" with the reason and sends
  // nothing.
  void ProcessMessage(TConnection& connection, const std::u16string& request) override;

  // "<Guest><RoomNo>...</Birthday></Guest>" (GBK), values escaped for XML. Raises
  // XmlConvertError when the gender code is not a whole number.
  static std::string GuestXml(const TGuest& guest);
  // "<PoliceResponse>" + GuestXml + "</PoliceResponse>", or "<PoliceResponse></PoliceResponse>"
  // when there is no guest.
  static std::string PoliceResponse(const std::optional<TGuest>& guest);
};
