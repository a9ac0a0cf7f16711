// Any bytes: loading either raises a parse error or gives a tree whose every accessor is safe.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "xml/native_xml.h"

namespace {

void Check(const TXmlNode& node, const TNativeXml& document) {
  if (node.Document() != &document) std::abort();
  (void)node.Kind();
  (void)node.Name();
  (void)node.Value();
  (void)node.TextValue();
  (void)node.IntegerValueOr(0);
  try {
    (void)node.IntegerValue();
  } catch (const XmlConvertError&) {
  }
  for (std::string_view entry : node.Attributes())
    (void)node.AttributeText(entry.substr(0, entry.find('=')));
  (void)node.AttributeText("type");
  if (node.ChildAt(-1) != nullptr || node.ChildAt(node.ChildCount()) != nullptr) std::abort();
  for (int i = 0; i < node.ChildCount(); ++i)
    if (node.ChildAt(i)->Parent() != &node) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TNativeXml document;
  try {
    document.LoadText(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const XmlParseError&) {
    if (document.RootElement() != nullptr) std::abort();
    return 0;
  }
  if (document.RootElement() == nullptr) std::abort();
  // Without recursion: fuzzed texts nest deeper than the stack would allow.
  std::vector<const TXmlNode*> pending;
  for (const TXmlNode* node : document.RootNodes()) {
    if (node->Parent() != nullptr) std::abort();
    pending.push_back(node);
  }
  while (!pending.empty()) {
    const TXmlNode* node = pending.back();
    pending.pop_back();
    Check(*node, document);
    for (const TXmlNode* child : node->Children()) pending.push_back(child);
  }
  // Loading again from the document's own text, sliced or made while loading.
  const TXmlNode& root = *document.RootElement();
  try {
    document.LoadText(root.Attributes().empty() ? root.Value() : root.Attributes().back());
  } catch (const XmlParseError&) {
  }
  return 0;
}
