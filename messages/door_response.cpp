/*
 * Builds reply documents as UTF-16 text, escaping every value through one template that serves
 * both the wide and narrow overloads, and sends a finished document as UTF-8 bytes with a trailing
 * NUL; SendResponse wraps WriteResponse so that a failed write is only logged.
 */
#include "messages/door_response.h"

#include "host/process_objects.h"
#include "platform/utf8.h"

namespace {

template <class Char>
void AppendEscaped(std::basic_string<Char>& out, std::basic_string_view<Char> value) {
  for (Char c : value) {
    switch (c) {
      // Each entity is appended as a brace list of Char, so the same code serves char and
      // char16_t.
      case '&': out += {'&', 'a', 'm', 'p', ';'}; break;
      case '<': out += {'&', 'l', 't', ';'}; break;
      case '>': out += {'&', 'g', 't', ';'}; break;
      default: out += c;
    }
  }
}

}  // namespace

std::u16string RenderDoorResponse(std::initializer_list<TResponseField> fields) {
  std::u16string out = u"<DoorResponse>";
  for (const auto& [tag, value] : fields) {
    out.append(u"<").append(tag).append(u">");
    AppendEscaped(out, value);
    out.append(u"</").append(tag).append(u">");
  }
  out += u"</DoorResponse>";
  return out;
}

std::u16string XmlEscaped(std::u16string_view value) {
  std::u16string out;
  AppendEscaped(out, value);
  return out;
}

std::string XmlEscaped(std::string_view value) {
  std::string out;
  AppendEscaped(out, value);
  return out;
}

void WriteResponse(TConnection& connection, const std::u16string& document) {
  std::string bytes = Utf16ToUtf8(document);
  // The NUL ends the reply on the wire and goes out in the same buffer as the text.
  bytes.push_back('\0');
  connection.Write(bytes);
}

void SendResponse(TConnection& connection, const std::u16string& document) {
  try {
    WriteResponse(connection, document);
  } catch (const std::exception& e) {
    LogLine(e.what());
  }
}
