#pragma once
// What the message handlers share: the request logged as received and loaded, its operation
// chosen by the root's type attribute, its values read by position, and the frame that the
// door-lock and hand-tag handlers put around the operation.
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "xml/native_xml.h"

// A request without a child that its operation reads. Handlers answer it as a failed operation.
class MissingValueError : public std::runtime_error {
 public:
  explicit MissingValueError(int position);
  const int Position;
};

// The child of `root` at `position`, counting children of every kind; raises MissingValueError.
const TXmlNode& RequiredChild(const TXmlNode& root, int position);
// The same child's text, entities decoded.
std::string RequiredValue(const TXmlNode& root, int position);
// Logs which value the request lacks.
void LogMissingValue(const MissingValueError& error);

// The request as received: logs "收到消息: \r\n" with the text, then loads the text as GBK.
// Raises XmlParseError when it holds no root element; the received line is logged all the same.
class TRequestDocument {
 public:
  explicit TRequestDocument(const std::u16string& request);

  const TXmlNode& Root() const { return *document_.RootElement(); }
  // The root's type attribute without leading and trailing blanks and control characters.
  const std::string& Type() const { return type_; }

 private:
  TNativeXml document_;
  std::string type_;
};

// One operation of a handler, chosen when the request's type equals its name, case included.
struct TOperation {
  std::string_view Type;
  std::function<void()> Run;
};

// Runs the first operation named by the request's type; false when there is none.
bool RunOperation(const TRequestDocument& request, std::initializer_list<TOperation> operations);

// RunOperation in the frame of the door-lock and hand-tag handlers: "执行操作->" before it; after
// it, also for an unknown type, "返回数据:" with the reply as it then stands and "完成一次操作".
// An error from the operation passes through without those two lines.
void RunFramedOperation(const TRequestDocument& request,
                        std::initializer_list<TOperation> operations,
                        const std::function<std::u16string()>& replyText);
