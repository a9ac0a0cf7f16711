#pragma once
// The door-lock interface: issue a room card for a stay, read the card on the encoder, erase it.
#include <cstdint>
#include <string>

#include "host/date_time.h"
#include "host/message_handler.h"

class TXmlNode;

class TDoorlockMessageHandler : public TMessageHandler {
 public:
  struct TResponse {
    std::u16string RequestID;  // never assigned: always empty in the reply
    std::u16string ResultCode;
    std::u16string ResultMessage;
    int64_t CardNo = 0;
  };

  using TMessageHandler::TMessageHandler;

  // Logs the request, runs the operation named by the root's type attribute ("IssueCard",
  // "ReadCard", "EraseCard") and answers it; an unknown type gets no reply. A request that is
  // not XML, or whose dates do not convert, raises and is not answered.
  void ProcessMessage(TConnection& connection, const std::u16string& request) override;

  // The reply document as text, and as its UTF-8 bytes.
  static std::u16string ResponseText(const TResponse& response);
  static std::string ResponseToXml(const TResponse& response);

 private:
  // The operations: each drives the device (and the record store), fills the reply and logs its
  // outcome line. Without a device every one fails.

  // Issues the card for the stay the request describes; a request lacking one of its values
  // fails, with the card number 0.
  void IssueCard(const TXmlNode& root, TResponse& response);
  // Reads the card on the encoder; the card number stays 0 when that fails.
  void ReadCard(TResponse& response);
  void EraseCard(TResponse& response);
};
