#pragma once
// The hand-tag reader: an outside device, reached through the process-wide HandDevice, that this
// program does not provide. Every operation gives the tag's number (GBK) in `handNo`.
#include <string>

class THandDevice {
 public:
  virtual ~THandDevice() = default;

  virtual void ShowOptions() = 0;
  virtual bool OpenPort() = 0;
  virtual bool Beep() = 0;
  virtual bool ClosePort() = 0;
  virtual bool IssueHand(std::string& handNo) = 0;
  virtual bool ReadHand(std::string& handNo) = 0;
  virtual bool EraseHand(std::string& handNo) = 0;
};
