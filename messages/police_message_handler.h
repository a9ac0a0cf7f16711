#pragma once
// The police interface: whatever the request, answer with the identity record of the current
// guest from the police device.
#include <optional>
#include <string>

#include "device/police_device.h"
#include "host/message_handler.h"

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
