/*
 * Answers door-lock requests. The frame picks IssueCard, ReadCard or EraseCard by the request's
 * type. Each operation drives the device, fills a TResponse and answers on the connection, and the
 * frame then logs the rendered reply. IssueCard turns the request's numbered children into a stay,
 * moving check-in earlier and check-out later by the configured delays.
 */
#include "messages/doorlock_message_handler.h"

#include <charconv>
#include <strings.h>

#include "device/doorlock.h"
#include "host/process_objects.h"
#include "messages/door_response.h"
#include "messages/room_card.h"
#include "messages/request_frame.h"
#include "platform/codepage.h"
#include "platform/utf8.h"
#include "xml/native_xml.h"

namespace {

using std::chrono::minutes;

std::u16string Wide(std::string_view gbk) { return platform::GbkToUtf16(gbk); }

// std::to_string yields only ASCII digits and a sign, so widening each char to char16_t is exact.
std::u16string Decimal(int64_t value) {
  std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// True for a number other than 0 or "True" in any case; false for 0 or "False"; else `fallback`.
bool TextToBool(const std::string& text, bool fallback) {
  if (strcasecmp(text.c_str(), "true") == 0) return true;
  if (strcasecmp(text.c_str(), "false") == 0) return false;
  double number = 0;
  const char* begin = text.data();
  // from_chars does not accept a leading plus, so it is skipped here; "+1" reads as 1 and gives
  // true.
  if (!text.empty() && text.front() == '+') ++begin;
  auto [end, error] = std::from_chars(begin, text.data() + text.size(), number);
  // Trailing characters, as in "1x", or an empty text give the fallback rather than a partial
  // number.
  if (error != std::errc() || end != text.data() + text.size()) return fallback;
  return number != 0;
}

TRoomCard ReadStay(const TXmlNode& root) {
  TRoomCard stay;
  // Children 1 to 10 are required in this order; IssueCard catches the MissingValueError for a
  // missing one.
  stay.RegisterId = RequiredValue(root, 1);
  stay.BuildingCode = RequiredValue(root, 2);
  stay.FloorCode = RequiredValue(root, 3);
  stay.RoomNo = RequiredValue(root, 4);
  stay.GuestName = RequiredValue(root, 5);
  std::string checkIn = RequiredValue(root, 6) + " " + RequiredValue(root, 7);
  std::string checkOut = RequiredValue(root, 8) + " " + RequiredValue(root, 9);
  // A DelayMinutes of 30 turns a check-in of 14:00 into 13:30; DelayMinutes2 moves check-out later
  // in the same way.
  stay.CheckInTime = StrToDateTime(checkIn) - minutes(SysOption->DelayMinutes);
  stay.CheckOutTime = StrToDateTime(checkOut) + minutes(SysOption->DelayMinutes2);
  stay.IsCopy = TextToBool(RequiredValue(root, 10), false);
  // Child 11 is optional; when present it sets the global KeepConnection as a side effect of
  // reading the stay.
  if (const TXmlNode* keep = root.ChildAt(11)) KeepConnection = TextToBool(keep->TextValue(), false);
  return stay;
}

}  // namespace

void TDoorlockMessageHandler::ProcessMessage(TConnection& connection,
                                             const std::u16string& request) {
  TRequestDocument document(request);
  TResponse response;
  const TXmlNode& root = document.Root();
  // Each answers before the frame logs the reply, so a failed write is logged ahead of it.
  auto answer = [&] { SendResponse(connection, ResponseText(response)); };
  RunFramedOperation(document,
                     {{"IssueCard", [&] { IssueCard(root, response); answer(); }},
                      {"ReadCard", [&] { ReadCard(response); answer(); }},
                      {"EraseCard", [&] { EraseCard(response); answer(); }}},
                     [&] { return ResponseText(response); });
}

void TDoorlockMessageHandler::IssueCard(const TXmlNode& root, TResponse& response) {
  std::u16string room;
  bool issued = false;
  try {
    // The room is read first, so the log line names it even when a later value is missing.
    room = Wide(RequiredValue(root, 4));
    // The device refuses, before writing, a room number that forms no card number.
    issued = IssueRoomCard(ReadStay(root), response.CardNo, Now());
  } catch (const MissingValueError& e) {
    LogMissingValue(e);
  }
  // A missing value leaves issued false and gives 500; CardNo is then 0 unless IssueRoomCard had
  // already set it.
  response.ResultCode = issued ? u"200" : u"500";
  response.ResultMessage = issued ? u"发卡成功" : u"发卡失败";
  LogLine(u"房间(" + room + (issued ? u")发卡成功" : u")发卡失败"));
}

void TDoorlockMessageHandler::ReadCard(TResponse& response) {
  int64_t cardNo = 0;
  if (Doorlock != nullptr && Doorlock->ReadCard(cardNo)) {
    response.ResultCode = u"200";
    response.ResultMessage = u"读卡成功";
    response.CardNo = cardNo;
    LogLine(u"读卡成功，卡号为：" + Decimal(cardNo));
  } else {
    response.ResultCode = u"500";
    response.ResultMessage = u"读卡失败";
    LogLine(u"读卡失败");
  }
}

void TDoorlockMessageHandler::EraseCard(TResponse& response) {
  bool erased = Doorlock != nullptr && Doorlock->EraseCard();
  response.ResultCode = erased ? u"200" : u"500";
  // The reply messages keep a trailing space that the log lines lack.
  response.ResultMessage = erased ? u"注销卡成功 " : u"注销卡失败 ";
  LogLine(erased ? u"注销卡成功" : u"注销卡失败");
}

std::u16string TDoorlockMessageHandler::ResponseText(const TResponse& response) {
  return RenderDoorResponse({{u"RequestID", response.RequestID},
                             {u"ResultCode", response.ResultCode},
                             {u"ResultMessage", response.ResultMessage},
                             {u"CardNo", Decimal(response.CardNo)}});
}

std::string TDoorlockMessageHandler::ResponseToXml(const TResponse& response) {
  return Utf16ToUtf8(ResponseText(response));
}
