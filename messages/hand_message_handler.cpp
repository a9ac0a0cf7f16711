/*
 * Answers hand-tag requests from a table of three operations, each naming a THandDevice member to
 * call and the reply and log texts for either outcome. Run calls that member on the global
 * HandDevice, fills the TResponse and logs the outcome. The frame picks the entry by the request's
 * type and then logs the rendered reply.
 */
#include "messages/hand_message_handler.h"

#include "host/process_objects.h"
#include "messages/door_response.h"
#include "messages/request_frame.h"
#include "platform/codepage.h"
#include "platform/utf8.h"

namespace {

// One hand-tag operation: the device call and what its success and failure say. Reply and log
// word some outcomes differently; both stay as the hotel systems and their staff know them.
struct THandOperation {
  // A pointer to a member function; the call fills handNo, which Run converts from GBK.
  bool (THandDevice::*Call)(std::string& handNo);
  std::u16string_view SuccessMessage;
  std::u16string_view SuccessLog;
  bool SuccessLogShowsHandNo;
  std::u16string_view FailureMessage;
  std::u16string_view FailureLog;
  // When true, a failed call still puts whatever handNo the device left into the reply.
  bool FailureKeepsHandNo;
};

const THandOperation kIssueHand{&THandDevice::IssueHand, u"写手牌卡成功", u"写手牌卡成功", false,
                                u"发手牌卡失败", u"发手牌失败", true};
const THandOperation kReadHand{&THandDevice::ReadHand, u"读手牌卡成功", u"读手牌成功，卡号为：", true,
                               u"读手牌卡失败", u"读手牌失败", false};
const THandOperation kEraseHand{&THandDevice::EraseHand, u"注销手牌成功 ", u"注销手牌成功", false,
                                u"注销手牌失败 ", u"注销手牌失败", false};

// Runs the operation on the device, if there is one, and fills the reply from its outcome.
void Run(const THandOperation& operation, THandMessageHandler::TResponse& response) {
  std::string handNo;
  // Without a device the call is skipped and handNo stays empty, so a failure reply that keeps the
  // number carries an empty one.
  bool done = HandDevice != nullptr && (HandDevice->*operation.Call)(handNo);
  std::u16string number = platform::GbkToUtf16(handNo);
  if (done) {
    response.ResultCode = u"200";
    response.ResultMessage = operation.SuccessMessage;
    response.HandNo = number;
    // Only the read adds the number to its log line.
    LogLine(std::u16string(operation.SuccessLog) + (operation.SuccessLogShowsHandNo ? number : u""));
  } else {
    response.ResultCode = u"500";
    response.ResultMessage = operation.FailureMessage;
    if (operation.FailureKeepsHandNo) response.HandNo = number;
    LogLine(operation.FailureLog);
  }
}

}  // namespace

void THandMessageHandler::ProcessMessage(TConnection& connection, const std::u16string& request) {
  TRequestDocument document(request);
  TResponse response;
  auto answer = [&](const THandOperation& operation) {
    // The operation is captured by value, while response and connection are references to
    // ProcessMessage's locals, which outlive the frame call that runs this.
    return [&, operation] {
      Run(operation, response);
      SendResponse(connection, ResponseText(response));
    };
  };
  RunFramedOperation(document,
                     {{"IssueHand", answer(kIssueHand)},
                      {"ReadHand", answer(kReadHand)},
                      {"EraseHand", answer(kEraseHand)}},
                     [&] { return ResponseText(response); });
}

// HandNo is always rendered, and is empty when no number was obtained.
std::u16string THandMessageHandler::ResponseText(const TResponse& response) {
  return RenderDoorResponse({{u"RequestID", response.RequestID},
                             {u"ResultCode", response.ResultCode},
                             {u"ResultMessage", response.ResultMessage},
                             {u"HandNo", response.HandNo}});
}

std::string THandMessageHandler::ResponseToXml(const TResponse& response) {
  return Utf16ToUtf8(ResponseText(response));
}
