/*
 * Devices for the window tests that record every call they receive as a "Name(arguments)" string
 * in Calls, so a test can compare the exact sequence afterwards. The member-card and hand-tag
 * devices also hand preset values back through their out-parameters. The police device returns
 * whatever guest the test has placed in Guest. Every bool operation on the member-card device
 * returns false, and every one on the hand-tag device returns true.
 */
#pragma once
// Member-card, hand-tag and police devices that record their calls, for the window tests.
#include <optional>
#include <string>
#include <vector>

#include "device/hand_device.h"
#include "device/member_device.h"
#include "device/police_device.h"

// Each call appends "Name(arguments)" to `Calls`.
struct FakeMemberDevice : TMemberDevice {
  std::vector<std::string> Calls;
  std::string CardNo, Password;  // what a read gives back

  void ShowOptions() override { Calls.push_back("ShowOptions()"); }
  bool OpenPort() override { return Call("OpenPort()"); }
  bool ClosePort() override { return Call("ClosePort()"); }
  bool Beep() override { return Call("Beep()"); }
  bool WriteMemberCard(const std::string& cardNo, const std::string& text2,
                       const std::string& text3, const std::string& text4,
                       int32_t channel) override {
    return Call("WriteMemberCard(" + cardNo + "," + text2 + "," + text3 + "," + text4 + "," +
                std::to_string(channel) + ")");
  }
  bool ReadMemberCard(bool readFlag, std::string& cardNo, std::string& password,
                      std::string& expireDate, std::string& guestName, std::string& score,
                      int32_t channel) override {
    // The logged arguments include the incoming out-parameter values joined with no separator, so
    // a test sees what the caller passed before they are overwritten.
    Call("ReadMemberCard(" + std::to_string(readFlag) + "," + cardNo + password + expireDate +
         guestName + score + "," + std::to_string(channel) + ")");
    cardNo = CardNo;
    password = Password;
    // The fields with no settable value all get "x"; the call still returns false.
    expireDate = guestName = score = "x";
    return false;
  }
  bool PrintMemberCard(const std::string& cardText, const std::string& printText) override {
    return Call("PrintMemberCard(" + cardText + "," + printText + ")");
  }

 private:
  // Each member-card operation returns false, so callers take their failure path even though the
  // call is recorded.
  bool Call(std::string call) {
    Calls.push_back(std::move(call));
    return false;
  }
};

struct FakeHandDevice : THandDevice {
  std::vector<std::string> Calls;
  std::string HandNo = "H0042";  // what every operation gives back

  void ShowOptions() override { Calls.push_back("ShowOptions()"); }
  bool OpenPort() override { return Call("OpenPort()"); }
  bool Beep() override { return Call("Beep()"); }
  bool ClosePort() override { return Call("ClosePort()"); }
  bool IssueHand(std::string& handNo) override { return Give("IssueHand", handNo); }
  bool ReadHand(std::string& handNo) override { return Give("ReadHand", handNo); }
  bool EraseHand(std::string& handNo) override { return Give("EraseHand", handNo); }

 private:
  bool Call(std::string call) {
    Calls.push_back(std::move(call));
    return true;
  }
  // Logs the handNo the caller passed in, then overwrites it with HandNo. For example, IssueHand
  // with "" records "IssueHand()" and leaves "H0042" in handNo.
  bool Give(const std::string& name, std::string& handNo) {
    Call(name + "(" + handNo + ")");
    handNo = HandNo;
    return true;
  }
};

struct FakePoliceDevice : TPoliceDevice {
  std::vector<std::string> Calls;
  std::optional<TGuest> Guest;

  void ShowOptions() override { Calls.push_back("ShowOptions()"); }
  // Records the query and returns Guest as set; an empty optional means there is no current guest.
  std::optional<TGuest> CurrentGuest() override {
    Calls.push_back("CurrentGuest()");
    return Guest;
  }
};
