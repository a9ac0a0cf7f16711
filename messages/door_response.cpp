#include "messages/door_response.h"

#include "platform/utf8.h"

namespace {

void AppendEscaped(std::u16string& out, std::u16string_view value) {
  for (char16_t c : value) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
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

void WriteResponse(TConnection& connection, const std::u16string& document) {
  std::string bytes = Utf16ToUtf8(document);
  bytes.push_back('\0');
  connection.Write(bytes);
}
