/*
 * Loads each request, picks its operation by the root's type attribute, and reads its values by
 * child position, throwing MissingValueError when a child is absent. A TRequestDocument is built
 * first, then RunOperation or RunFramedOperation runs at most one operation.
 */
#include "messages/request_frame.h"

#include "host/process_objects.h"
#include "platform/codepage.h"

namespace {

// The unsigned cast keeps bytes above 0x7F, such as those of GBK characters, from reading as
// negative and being cut.
std::string TrimControls(std::string_view text) {
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  // For " \tabc\r\n", first is 2 and last is 5, giving "abc"; an all-blank text gives an empty
  // string.
  return std::string(text.substr(first, last - first));
}

}  // namespace

MissingValueError::MissingValueError(int position)
    : std::runtime_error("request has no value at position " + std::to_string(position)),
      Position(position) {}

const TXmlNode& RequiredChild(const TXmlNode& root, int position) {
  const TXmlNode* child = root.ChildAt(position);
  if (child == nullptr) throw MissingValueError(position);
  return *child;
}

std::string RequiredValue(const TXmlNode& root, int position) {
  return RequiredChild(root, position).TextValue();
}

void LogMissingValue(const MissingValueError& error) {
  LogLine(u"请求缺少第" + platform::GbkToUtf16(std::to_string(error.Position)) + u"项数据");
}

TRequestDocument::TRequestDocument(const std::u16string& request) {
  LogLine(u"收到消息: \r\n" + request);
  document_.LoadText(platform::Utf16ToGbk(request));
  // Trimmed once here, so every later comparison with an operation's name ignores surrounding
  // blanks.
  type_ = TrimControls(Root().AttributeText("type"));
}

// Scans in list order, so of two entries with one name only the first ever runs.
bool RunOperation(const TRequestDocument& request, std::initializer_list<TOperation> operations) {
  for (const TOperation& operation : operations) {
    if (request.Type() == operation.Type) {
      operation.Run();
      return true;
    }
  }
  return false;
}

void RunFramedOperation(const TRequestDocument& request,
                        std::initializer_list<TOperation> operations,
                        const std::function<std::u16string()>& replyText) {
  LogLine(u"执行操作->");
  // The result is dropped: an unknown type still logs the reply as it stands.
  RunOperation(request, operations);
  LogLine(u"返回数据:" + replyText());
  LogLine(u"完成一次操作");
}
