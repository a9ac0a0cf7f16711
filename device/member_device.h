#pragma once
// The member-card reader: an outside device, reached through the process-wide MemberDevice, that
// this program does not provide. Texts are GBK. Channel is the card family: 11 the alliance
// card, -1 the hotel's own card.
#include <cstdint>
#include <string>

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
