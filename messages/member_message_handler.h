#pragma once
// The member-card interface: write, read or print a member card on the member-card device.
#include <string>

#include "device/member_device.h"
#include "host/message_handler.h"

class TXmlNode;

class TMemberMessageHandler : public TMessageHandler {
 public:
  struct TResponse {
    std::u16string RequestID;  // never assigned: always empty in the reply
    std::u16string ResultCode;
    std::u16string ResultMessage;
    std::u16string CardNo;
    std::u16string Password;
    std::u16string ExpireDate;
    std::u16string GuestName;
    std::u16string Score;
  };

  using TMessageHandler::TMessageHandler;

  // Logs the request and runs the operation named by the root's type attribute
  // ("WriteMemberCard", "ReadMemberCard", "PrintMemberCard"), answering it and logging one
  // result line; an unknown type gets no reply and no further line. A request that is not XML,
  // or whose read flag is not a whole number, raises and is not answered.
  void ProcessMessage(TConnection& connection, const std::u16string& request) override;

  // The reply document (Password last), as text and as its UTF-8 bytes.
  static std::u16string ResponseText(const TResponse& response);
  static std::string ResponseToXml(const TResponse& response);

 private:
  void WriteMemberCard(const TXmlNode& root, TResponse& response);
  void ReadMemberCard(const TXmlNode& root, TResponse& response);
  void PrintMemberCard(const TXmlNode& root, TResponse& response);
};
