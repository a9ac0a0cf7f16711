#pragma once
// The hand-tag interface: issue, read or erase the wrist or key tag on the hand-tag device.
#include <string>

#include "device/hand_device.h"
#include "host/message_handler.h"

class THandMessageHandler : public TMessageHandler {
 public:
  struct TResponse {
    std::u16string RequestID;  // never assigned: always empty in the reply
    std::u16string ResultCode;
    std::u16string ResultMessage;
    std::u16string HandNo;
  };

  using TMessageHandler::TMessageHandler;

  // Logs the request, runs the operation named by the root's type attribute ("IssueHand",
  // "ReadHand", "EraseHand") and answers it; an unknown type gets no reply. The reply as it
  // stands is logged in every case. A request that is not XML raises and is not answered.
  void ProcessMessage(TConnection& connection, const std::u16string& request) override;

  static std::u16string ResponseText(const TResponse& response);
  static std::string ResponseToXml(const TResponse& response);
};
