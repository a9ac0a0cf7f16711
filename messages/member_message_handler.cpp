/*
 * Answers member-card requests. ProcessMessage parses the request and hands RunOperation a table
 * that maps each type name to one operation, all writing into one shared TResponse. Each operation
 * reads its values by child position, calls the member-card device only when one is installed,
 * turns the device's boolean into code 200 or 500 with a matching message, and logs one result
 * line. A missing value is logged and becomes a failure reply instead of an exception. The reply
 * is sent only when an operation ran, and ResponseText fixes its element order.
 */
#include "messages/member_message_handler.h"

#include "host/process_objects.h"
#include "messages/door_response.h"
#include "messages/request_frame.h"
#include "platform/codepage.h"
#include "platform/utf8.h"

namespace {

// Write (child 5) and Read (child 2) both send this one value for "no channel", so the device sees
// -1 in either case.
constexpr int32_t kNoChannel = -1;

// The device works in GBK bytes, and the reply and the log take UTF-16, so every device value
// passes through here.
std::u16string Wide(std::string_view gbk) { return platform::GbkToUtf16(gbk); }

// The channel at `position`: optional, and -1 when absent or not a whole number.
int32_t Channel(const TXmlNode& root, int position) {
  const TXmlNode* child = root.ChildAt(position);
  return child != nullptr ? child->IntegerValueOr(kNoChannel) : kNoChannel;
}

// The member-card interface answers quietly: a reply that cannot be written is not logged.
void SendQuietly(TConnection& connection, const TMemberMessageHandler::TResponse& response) {
  // A write failure is swallowed because the operation has already logged its result line.
  try {
    WriteResponse(connection, TMemberMessageHandler::ResponseText(response));
  } catch (const std::exception&) {
  }
}

}  // namespace

void TMemberMessageHandler::ProcessMessage(TConnection& connection,
                                           const std::u16string& request) {
  TRequestDocument document(request);
  // Declared before the dispatch so that the lambdas, which capture by reference, fill this one
  // object.
  TResponse response;
  const TXmlNode& root = document.Root();
  bool answered = RunOperation(document, {
      {"WriteMemberCard", [&] { WriteMemberCard(root, response); }},
      {"ReadMemberCard", [&] { ReadMemberCard(root, response); }},
      {"PrintMemberCard", [&] { PrintMemberCard(root, response); }},
  });
  // When the type matches no entry, answered is false and the connection gets nothing.
  if (answered) SendQuietly(connection, response);
}

void TMemberMessageHandler::WriteMemberCard(const TXmlNode& root, TResponse& response) {
  std::string cardNo;
  bool written = false;
  try {
    // The card number is read on its own line first, so that a later missing value still leaves it
    // in the reply and the log. For example, card "A1" with child 3 absent gives a 500 reply that
    // carries CardNo A1.
    cardNo = RequiredValue(root, 1);
    std::string text2 = RequiredValue(root, 2), text3 = RequiredValue(root, 3),
                text4 = RequiredValue(root, 4);
    // The && skips the device call when no device is installed, and the write then counts as
    // failed.
    written = MemberDevice != nullptr &&
              MemberDevice->WriteMemberCard(cardNo, text2, text3, text4, Channel(root, 5));
  } catch (const MissingValueError& e) {
    LogMissingValue(e);
  }
  response.ResultCode = written ? u"200" : u"500";
  response.ResultMessage = written ? u"写卡成功" : u"写卡失败";
  response.CardNo = Wide(cardNo);
  LogLine((written ? u"写卡成功,卡号为:" : u"写卡失败,卡号为:") + Wide(cardNo));
}

void TMemberMessageHandler::ReadMemberCard(const TXmlNode& root, TResponse& response) {
  std::string cardNo, password, expireDate, guestName, score;
  bool read = false;
  try {
    // Not a whole number: the conversion error abandons the request.
    bool readFlag = RequiredChild(root, 1).IntegerValue() == 1;
    // readFlag is true only for exactly 1; "0" and "2" both read with false.
    read = MemberDevice != nullptr &&
           MemberDevice->ReadMemberCard(readFlag, cardNo, password, expireDate, guestName, score,
                                        Channel(root, 2));
  } catch (const MissingValueError& e) {
    LogMissingValue(e);
  }
  if (read) {
    response.ResultCode = u"200";
    response.ResultMessage = u"读卡成功";
    response.CardNo = Wide(cardNo);
    response.Password = Wide(password);
    response.ExpireDate = Wide(expireDate);
    response.GuestName = Wide(guestName);
    response.Score = Wide(score);
    LogLine(u"读卡成功，卡号为：" + response.CardNo);
  } else {
    response.ResultCode = u"500";
    response.ResultMessage = u"读卡失败";
    LogLine(u"读卡失败");
  }
}

void TMemberMessageHandler::PrintMemberCard(const TXmlNode& root, TResponse& response) {
  bool printed = false;
  try {
    std::string cardText = RequiredValue(root, 1), printText = RequiredValue(root, 2);
    printed = MemberDevice != nullptr && MemberDevice->PrintMemberCard(cardText, printText);
  } catch (const MissingValueError& e) {
    LogMissingValue(e);
  }
  // A print reply carries no card number, only the code and message.
  response.ResultCode = printed ? u"200" : u"500";
  response.ResultMessage = printed ? u"打印卡成功" : u"打印卡失败";
  LogLine(printed ? u"打印卡成功" : u"打印卡失败");
}

std::u16string TMemberMessageHandler::ResponseText(const TResponse& response) {
  return RenderDoorResponse({{u"RequestID", response.RequestID},
                             {u"ResultCode", response.ResultCode},
                             {u"ResultMessage", response.ResultMessage},
                             {u"CardNo", response.CardNo},
                             {u"ExpireDate", response.ExpireDate},
                             {u"GuestName", response.GuestName},
                             {u"Score", response.Score},
                             {u"Password", response.Password}});
}

std::string TMemberMessageHandler::ResponseToXml(const TResponse& response) {
  return Utf16ToUtf8(ResponseText(response));
}
