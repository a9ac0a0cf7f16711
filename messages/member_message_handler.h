#pragma once
// The member-card interface: write, read or print a member card on the member-card device.
#include <cstdint>
#include <string>

#include "host/message_handler.h"

class TXmlNode;

// The member-card reader, an outside device reached through the process-wide MemberDevice.
// Texts are GBK. Channel is the card family: 11 the alliance card, -1 the hotel's own card.
class TMemberDevice {
 public:
  virtual ~TMemberDevice() = default;

  virtual void ShowOptions() = 0;
  virtual bool OpenPort() = 0;
  virtual bool ClosePort() = 0;
  virtual bool Beep() = 0;
  virtual bool WriteMemberCard(const std::string& cardNo, const std::string& text2,
                               const std::string& text3, const std::string& text4,
                               int32_t channel) = 0;
  virtual bool ReadMemberCard(bool readFlag, std::string& cardNo, std::string& password,
                              std::string& expireDate, std::string& guestName,
                              std::string& score, int32_t channel) = 0;
  virtual bool PrintMemberCard(const std::string& cardText, const std::string& printText) = 0;
};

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
