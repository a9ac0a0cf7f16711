#pragma once
// The in-memory XML document into which every request is loaded and then read: the root
// element, its `type` attribute and its children by position, as text or as integers.
//
// Text is narrow (the system code page, GBK); bytes of 0x80 and above are ordinary characters,
// only ASCII has structural meaning. Nothing is ever written out through the document.
//
// The document keeps one copy of the loaded text; names, raw values and attribute entries are
// views into it. The copy, the nodes, their child tables and attribute entries share one
// allocation when the text's size foretells them well enough, as it does for requests; further
// chunks are added only when they do not fit. A node pointer stays valid while its document
// lives and is not loaded again.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

class TNativeXml;

// Raised by LoadText; what() is one of "No root element found in xml", "Missing element name",
// "Missing close tag in element <name>", "Missing data after "<" in element <name>",
// "Missing ">" in close tag of element <name>", "Incorrect close tag in element <name>".
class XmlParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised by IntegerValue: "'<text>' is not a valid integer value".
class XmlConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `text` read as TXmlNode::IntegerValue reads a raw value; raises XmlConvertError.
int32_t TextToInteger(std::string_view text);

// What a node is, after the markup that opened it.
enum class TXmlNodeKind : uint8_t {
  Element,            // <name attributes>content</name>, or <name/>
  CharacterData,      // non-blank text inside an element; has no name
  CData,              // <![CDATA[value]]>, named "CData"
  Comment,            // <!--value-->, named "Comment"
  Declaration,        // <?xml attributes?>, named "xml"
  StyleSheet,         // <?xml-stylesheet attributes?>, named "xml-stylesheet"
  DocumentType,       // <!DOCTYPE name value [children]>
  DtdElement,         // <!ELEMENT name value>
  DtdAttributeList,   // <!ATTLIST name value>
  DtdEntity,          // <!ENTITY name value>
  DtdNotation,        // <!NOTATION name value>
  MarkupDeclaration,  // any other <!value>, named "Special"
  Instruction,        // any other <?value?>, named "Special"
};

class TXmlNode {
 public:
  TXmlNodeKind Kind() const { return kind_; }
  std::string_view Name() const { return name_; }
  // The value exactly as it stood in the text, entities not decoded. For an element, the text
  // before its first child (blanks included), when that text is not blank.
  std::string_view Value() const { return value_; }
  // The value with entities and character references decoded.
  std::string TextValue() const;

  // The raw value as a signed 32-bit number: leading spaces, an optional sign, then decimal
  // digits or hexadecimal digits after "$", "x" or "X". Anything else raises XmlConvertError.
  int32_t IntegerValue() const;
  // The same, giving `fallback` where IntegerValue would raise.
  int32_t IntegerValueOr(int32_t fallback) const;

  // Children of every kind in document order, comments and text between elements included.
  std::span<TXmlNode* const> Children() const { return {children_, child_count_}; }
  int ChildCount() const { return static_cast<int>(child_count_); }
  // nullptr when `index` is negative or not below ChildCount().
  TXmlNode* ChildAt(int index) const;

  // Attribute entries as they stood in the tag: name, "=", value still quoted and encoded.
  std::span<const std::string_view> Attributes() const { return {attributes_, attribute_count_}; }
  // The unquoted, decoded value of the first attribute called `name` in any letter case;
  // empty when there is none.
  std::string AttributeText(std::string_view name) const;

  TXmlNode* Parent() const { return parent_; }
  TNativeXml* Document() const { return document_; }

 private:
  friend class TNativeXml;
  friend class XmlParser;

  std::string_view name_;
  std::string_view value_;
  TXmlNode* parent_ = nullptr;
  // While loading, a node's children are a list threaded through these; when the node (or, for
  // the sibling link, its parent) is closed, they give way to the table and the document.
  union {
    TNativeXml* document_ = nullptr;
    TXmlNode* next_sibling_;
  };
  union {
    TXmlNode* const* children_ = nullptr;
    TXmlNode* first_child_;
  };
  const std::string_view* attributes_ = nullptr;
  uint32_t child_count_ = 0;
  uint32_t attribute_count_ = 0;
  TXmlNodeKind kind_ = TXmlNodeKind::Element;
  bool value_is_plain_ = false;  // known to hold no "&", so nothing to decode
};

class TNativeXml {
 public:
  // Holds a declaration "xml" (version "1.0", encoding "windows-1252") and an element with an
  // empty name, until text is loaded.
  TNativeXml();
  ~TNativeXml();
  TNativeXml(const TNativeXml&) = delete;
  TNativeXml& operator=(const TNativeXml&) = delete;

  // Replaces the content with the nodes parsed from `text`. Raises XmlParseError; the document
  // is then empty.
  void LoadText(std::string_view text);

  // The first root-level element, or nullptr.
  TXmlNode* RootElement() const;
  // Declarations, comments, instructions, document types and elements, in document order.
  std::span<TXmlNode* const> RootNodes() const { return root_nodes_; }

 private:
  friend class XmlParser;

  struct Chunk;

  void Clear();
  static void FreeChunks(Chunk* newest);
  TXmlNode* NewNode(TXmlNodeKind kind, TXmlNode* parent);
  // One `T` from the low end of the free space.
  template <typename T>
  T* TakeLow();
  // `count` objects of `T` from the high end of the free space.
  template <typename T>
  T* TakeHigh(size_t count);
  void AddChunk(size_t at_least);

  std::string_view text_;
  Chunk* newest_chunk_ = nullptr;
  // The free space of the newest chunk. Nodes and attribute entries come from the low end,
  // child tables and made text (joined words, rewritten values) from the high end.
  char* low_ = nullptr;
  char* high_ = nullptr;
  // Attribute entries being collected sit from here up to low_; a new chunk takes them along.
  char* carried_ = nullptr;
  size_t next_chunk_size_ = 0;
  std::span<TXmlNode* const> root_nodes_;

  TXmlNode default_declaration_;
  TXmlNode default_element_;
  TXmlNode* default_roots_[2];
};
