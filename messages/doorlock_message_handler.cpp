#include "messages/doorlock_message_handler.h"

#include <charconv>
#include <mutex>
#include <stdexcept>
#include <strings.h>

#include "device/doorlock.h"
#include "host/process_objects.h"
#include "messages/door_response.h"
#include "messages/doorlock_record_manager.h"
#include "platform/codepage.h"
#include "platform/utf8.h"
#include "xml/native_xml.h"

namespace {

using std::chrono::minutes;

// A request without a child that its operation reads; answered as a failed operation.
class MissingValueError : public std::runtime_error {
 public:
  explicit MissingValueError(int position)
      : std::runtime_error("request has no value at position " + std::to_string(position)),
        Position(position) {}
  const int Position;
};

// Whole door-lock operations run one at a time: the one encoder never sees two at once, and
// two cards for one room cannot interleave between reading and storing its check-in time.
std::mutex& DoorlockOperationMutex() {
  static std::mutex mutex;
  return mutex;
}

std::u16string Wide(std::string_view gbk) { return platform::GbkToUtf16(gbk); }

std::u16string Decimal(int64_t value) {
  std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

std::string TrimControls(std::string text) {
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

// True for a number other than 0 or "True" in any case; false for 0 or "False"; else `fallback`.
bool TextToBool(const std::string& text, bool fallback) {
  if (strcasecmp(text.c_str(), "true") == 0) return true;
  if (strcasecmp(text.c_str(), "false") == 0) return false;
  double number = 0;
  const char* begin = text.data();
  if (!text.empty() && text.front() == '+') ++begin;
  auto [end, error] = std::from_chars(begin, text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return fallback;
  return number != 0;
}

// The text of the child at `position`, which the operation cannot do without.
std::string Value(const TXmlNode& root, int position) {
  const TXmlNode* child = root.ChildAt(position);
  if (child == nullptr) throw MissingValueError(position);
  return child->TextValue();
}

struct TStay {
  std::string RegisterId, BuildingNo, FloorNo, RoomNo, GuestName;
  TDateTime CheckInTime, CheckOutTime;
  bool IsCopy = false;

  std::string RoomKey() const { return BuildingNo + FloorNo + RoomNo; }
};

TStay ReadStay(const TXmlNode& root) {
  TStay stay;
  stay.RegisterId = Value(root, 1);
  stay.BuildingNo = Value(root, 2);
  stay.FloorNo = Value(root, 3);
  stay.RoomNo = Value(root, 4);
  stay.GuestName = Value(root, 5);
  std::string checkIn = Value(root, 6) + " " + Value(root, 7);
  std::string checkOut = Value(root, 8) + " " + Value(root, 9);
  stay.CheckInTime = StrToDateTime(checkIn) - minutes(SysOption->DelayMinutes);
  stay.CheckOutTime = StrToDateTime(checkOut) + minutes(SysOption->DelayMinutes2);
  stay.IsCopy = TextToBool(Value(root, 10), false);
  if (const TXmlNode* keep = root.ChildAt(11)) KeepConnection = TextToBool(keep->TextValue(), false);
  return stay;
}

// The begin time written to the card: the stay's check-in time, or with the room store in use
// the time of this check-in (new card) or of the room's last one (copy card).
TDateTime CardBeginTime(const TStay& stay) {
  if (!SysOption->UseNativeDoorlockDb) return stay.CheckInTime;
  TDateTime now = Now() - minutes(SysOption->DelayMinutes);
  if (!stay.IsCopy) return now;
  if (auto stored = DoorlockRecordManager->GetLastCheckInTime(stay.RoomKey())) return *stored;
  DoorlockRecordManager->InsertRoom(stay.RoomKey(), now);
  return now;
}

}  // namespace

void TDoorlockMessageHandler::ProcessMessage(TConnection& connection,
                                             const std::u16string& request) {
  LogLine(u"收到消息: \r\n" + request);
  TNativeXml document;
  TResponse response;
  document.LoadText(platform::Utf16ToGbk(request));
  const TXmlNode& root = *document.RootElement();
  std::string type = TrimControls(root.AttributeText("type"));
  LogLine(u"执行操作->");

  std::lock_guard<std::mutex> operation(DoorlockOperationMutex());
  if (type == "IssueCard") {
    std::u16string room;
    bool issued = false;
    try {
      room = Wide(Value(root, 4));
      issued = IssueCard(root, response.CardNo);
    } catch (const MissingValueError& e) {
      LogLine(u"请求缺少第" + Decimal(e.Position) + u"项数据");
    }
    response.ResultCode = issued ? u"200" : u"500";
    response.ResultMessage = issued ? u"发卡成功" : u"发卡失败";
    LogLine(u"房间(" + room + (issued ? u")发卡成功" : u")发卡失败"));
    SendResponse(connection, response);
  } else if (type == "ReadCard") {
    int64_t cardNo = 0;
    if (ReadCard(cardNo)) {
      response.ResultCode = u"200";
      response.ResultMessage = u"读卡成功";
      response.CardNo = cardNo;
      LogLine(u"读卡成功，卡号为：" + Decimal(cardNo));
    } else {
      response.ResultCode = u"500";
      response.ResultMessage = u"读卡失败";
      LogLine(u"读卡失败");
    }
    SendResponse(connection, response);
  } else if (type == "EraseCard") {
    bool erased = EraseCard();
    response.ResultCode = erased ? u"200" : u"500";
    response.ResultMessage = erased ? u"注销卡成功 " : u"注销卡失败 ";
    LogLine(erased ? u"注销卡成功" : u"注销卡失败");
    SendResponse(connection, response);
  }
  LogLine(u"返回数据:" + ResponseText(response));
  LogLine(u"完成一次操作");
}

bool TDoorlockMessageHandler::IssueCard(const TXmlNode& root, int64_t& cardNo) {
  TStay stay = ReadStay(root);
  TDateTime begin = CardBeginTime(stay);

  // The device refuses, before writing, a room number that forms no card number.
  bool result = Doorlock != nullptr &&
                Doorlock->WriteCard(stay.RegisterId, stay.BuildingNo, stay.FloorNo, stay.RoomNo,
                                    stay.GuestName, begin, begin, stay.CheckOutTime,
                                    stay.CheckOutTime, stay.IsCopy, cardNo);
  if (result && SysOption->UseNativeDoorlockDb && !stay.IsCopy)
    result = DoorlockRecordManager->UpdateLastCheckInTime(stay.RoomKey(), begin);
  if (SysOption->SaveDoorlockRecord)
    DoorlockRecordManager->SaveIssueCardRecord(stay.RegisterId, std::to_string(cardNo),
                                               stay.RoomKey(), 1, begin, stay.CheckInTime,
                                               stay.CheckOutTime, stay.IsCopy, stay.GuestName, Now());
  return result;
}

bool TDoorlockMessageHandler::ReadCard(int64_t& cardNo) {
  return Doorlock != nullptr && Doorlock->ReadCard(cardNo);
}

bool TDoorlockMessageHandler::EraseCard() { return Doorlock != nullptr && Doorlock->EraseCard(); }

std::u16string TDoorlockMessageHandler::ResponseText(const TResponse& response) {
  return RenderDoorResponse({{u"RequestID", response.RequestID},
                             {u"ResultCode", response.ResultCode},
                             {u"ResultMessage", response.ResultMessage},
                             {u"CardNo", Decimal(response.CardNo)}});
}

std::string TDoorlockMessageHandler::ResponseToXml(const TResponse& response) {
  return Utf16ToUtf8(ResponseText(response));
}

void TDoorlockMessageHandler::SendResponse(TConnection& connection, const TResponse& response) {
  try {
    WriteResponse(connection, ResponseText(response));
  } catch (const std::exception& e) {
    LogLine(e.what());
  }
}
