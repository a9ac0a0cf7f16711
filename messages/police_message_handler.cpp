/*
 * Answers every police request with the current guest from PoliceDevice. The reply is built as GBK
 * text and sent as UTF-8 followed by a zero byte. Building and logging share one try block, so any
 * failure there is logged and nothing is sent. A failed write is ignored.
 */
#include "messages/police_message_handler.h"

#include <cstdint>
#include <stdexcept>

#include "host/process_objects.h"
#include "messages/door_response.h"
#include "platform/codepage.h"
#include "xml/native_xml.h"

namespace {

// Every guest is reported with the identity card as the kind of document.
constexpr std::string_view kIdentityCard = "11";

void AppendElement(std::string& xml, std::string_view tag, std::string_view value) {
  // The tag is inserted as given; only the value is escaped.
  xml.append("<").append(tag).append(">");
  xml += XmlEscaped(value);
  xml.append("</").append(tag).append(">");
}

void Write(TConnection& connection, const std::string& gbkReply) {
  std::string bytes = platform::GbkToUtf8(gbkReply);
  // The trailing zero byte ends the message on the connection.
  bytes.push_back('\0');
  connection.Write(bytes);
}

}  // namespace

void TPoliceMessageHandler::ProcessMessage(TConnection& connection,
                                           const std::u16string& request) {
  std::string reply;
  try {
    LogLine(u"收到消息: \r\n" + request);
    if (PoliceDevice == nullptr) throw std::runtime_error("no police device is installed");
    reply = PoliceResponse(PoliceDevice->CurrentGuest());
    // The prefix is converted to GBK so that the whole log line is in the reply's encoding.
    LogLine(platform::Utf8ToGbk("返回结果: \r\n") + reply);
  } catch (const std::exception& e) {
    LogLine(platform::Utf8ToGbk("TPoliceMessageHandler.ProcessMessage.Error:") + e.what());
    return;
  }
  try {
    Write(connection, reply);
  } catch (const std::exception&) {
    // The hotel system has gone; it asks again.
  }
}

std::string TPoliceMessageHandler::GuestXml(const TGuest& guest) {
  // The salutation is the gender code plus one, so "1" gives "2". The value is widened to 64 bits
  // first so the addition cannot overflow an int.
  int64_t salutation = int64_t{TextToInteger(guest.GenderCode)} + 1;
  std::string xml = "<Guest>";
  AppendElement(xml, "RoomNo", guest.RoomNo);
  AppendElement(xml, "EnterTime", guest.EnterTime);
  // Every guest is sent with "11", whatever their document is.
  AppendElement(xml, "IdCardTypeID", kIdentityCard);
  AppendElement(xml, "IdCardNo", guest.IdCardNo);
  AppendElement(xml, "Name", guest.Name);
  AppendElement(xml, "Nationality", guest.Nationality);
  AppendElement(xml, "GenderID", guest.GenderCode);
  AppendElement(xml, "SalutationID", std::to_string(salutation));
  AppendElement(xml, "CountryCode", guest.CountryCode);
  AppendElement(xml, "ProvinceCode", guest.ProvinceCode);
  AppendElement(xml, "Address", guest.Address);
  AppendElement(xml, "Birthday", guest.Birthday);
  return xml + "</Guest>";
}

std::string TPoliceMessageHandler::PoliceResponse(const std::optional<TGuest>& guest) {
  // With no guest, the element is sent empty.
  return "<PoliceResponse>" + (guest ? GuestXml(*guest) : "") + "</PoliceResponse>";
}
