#include "xml/native_xml.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>

// Node storage is released without running destructors.
static_assert(std::is_trivially_destructible_v<TXmlNode>);

namespace {

// ---- Characters

constexpr size_t npos = std::string_view::npos;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Space and every control character, as trimming treats them.
bool IsSpaceOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpaceOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpaceOrControl(text.back())) text.remove_suffix(1);
  return text;
}

bool IsAllSpaceOrControl(std::string_view text) {
  return std::all_of(text.begin(), text.end(), IsSpaceOrControl);
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// Position of `closing` in `text` at or after `from`, not counting occurrences inside a quoted
// run (a quote character opens a run that the same character closes); npos when there is none.
size_t FindOutsideQuotes(std::string_view text, size_t from, std::string_view closing) {
  char quote = 0;
  for (size_t i = from; i < text.size(); ++i) {
    char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (IsQuote(c)) {
      quote = c;
    } else if (c == closing.front() && text.substr(i, closing.size()) == closing) {
      return i;
    }
  }
  return npos;
}

// ---- Numbers

int DigitValue(char c, int base) {
  int digit = -1;
  if (c >= '0' && c <= '9') digit = c - '0';
  else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
  return digit < base ? digit : -1;
}

// Leading spaces, an optional sign, then decimal digits or hexadecimal digits after "$", "x"
// or "X"; nothing else, and within the signed 32-bit range.
std::optional<int32_t> ToInteger(std::string_view text) {
  size_t i = text.find_first_not_of(' ');
  if (i == npos) return std::nullopt;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  constexpr int64_t kMostNegative = int64_t{1} << 31;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    int digit = DigitValue(text[i], base);
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * base + digit;
    if (magnitude > kMostNegative) return std::nullopt;
  }
  if (!negative && magnitude == kMostNegative) return std::nullopt;
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

// ---- Entities

// The code of a character reference's digits ("65" or "x41"), or -1 when they are not a
// number or the number is 255 or more: such references stay as they are.
int ReferenceCode(std::string_view digits) {
  int base = 10;
  if (!digits.empty() && (digits.front() == 'x' || digits.front() == 'X')) {
    base = 16;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return -1;
  int code = 0;
  for (char c : digits) {
    int digit = DigitValue(c, base);
    if (digit < 0) return -1;
    code = std::min(code * base + digit, 255);
  }
  return code < 255 ? code : -1;
}

struct NamedEntity {
  std::string_view piece;
  char character;
};

constexpr NamedEntity kNamedEntities[] = {
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}, {"&quot;", '"'},
};

// Appends `piece` ("&...;") decoded, or unchanged when it is no entity we know.
void AppendEntity(std::string& out, std::string_view piece) {
  for (const NamedEntity& entity : kNamedEntities) {
    if (piece == entity.piece) {
      out.push_back(entity.character);
      return;
    }
  }
  if (piece.starts_with("&#")) {
    int code = ReferenceCode(piece.substr(2, piece.size() - 3));
    if (code >= 0) {
      out.push_back(static_cast<char>(code));
      return;
    }
  }
  out.append(piece);
}

std::string Decode(std::string_view raw) {
  size_t amp = raw.find('&');
  if (amp == npos) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  size_t pos = 0;
  while (amp != npos) {
    out.append(raw.substr(pos, amp - pos));
    size_t semicolon = raw.find(';', amp);
    if (semicolon == npos) {
      pos = amp;
      break;
    }
    AppendEntity(out, raw.substr(amp, semicolon + 1 - amp));
    pos = semicolon + 1;
    amp = raw.find('&', pos);
  }
  out.append(raw.substr(pos));
  return out;
}

// ---- Attributes

// The text between the opening quote and the next lone one, a doubled quote standing for one
// quote character; an unquoted value as it is. `scratch` holds the result when it has to be
// rebuilt.
std::string_view Unquote(std::string_view value, std::string& scratch) {
  if (value.size() < 2 || !IsQuote(value.front())) return value;
  char quote = value.front();
  size_t pos = 1;
  for (;;) {
    size_t found = value.find(quote, pos);
    if (found == npos) found = value.size();
    bool doubled = found + 1 < value.size() && value[found + 1] == quote;
    if (!doubled && pos == 1) return value.substr(1, found - 1);
    scratch.append(value.substr(pos, found - pos));
    if (!doubled) return scratch;
    scratch.push_back(quote);
    pos = found + 2;
  }
}

XmlParseError ElementError(const char* what, std::string_view name) {
  return XmlParseError(what + std::string(name));
}

// ---- Markup kinds

struct Opening {
  std::string_view text;  // what follows the "<"
  TXmlNodeKind kind;
};

constexpr Opening kOpenings[] = {
    {"![CDATA[", TXmlNodeKind::CData},
    {"!DOCTYPE", TXmlNodeKind::DocumentType},
    {"!ELEMENT", TXmlNodeKind::DtdElement},
    {"!ATTLIST", TXmlNodeKind::DtdAttributeList},
    {"!ENTITY", TXmlNodeKind::DtdEntity},
    {"!NOTATION", TXmlNodeKind::DtdNotation},
    {"?xml-stylesheet", TXmlNodeKind::StyleSheet},
    {"?xml", TXmlNodeKind::Declaration},
    {"!--", TXmlNodeKind::Comment},
    {"!", TXmlNodeKind::MarkupDeclaration},
    {"?", TXmlNodeKind::Instruction},
};

// The longest opening that `text` (what follows a "<") starts with; an element when none.
Opening RecogniseOpening(std::string_view text) {
  Opening chosen{"", TXmlNodeKind::Element};
  if (text.empty() || (text.front() != '!' && text.front() != '?')) return chosen;
  for (const Opening& opening : kOpenings) {
    if (opening.text.size() > chosen.text.size() && text.starts_with(opening.text)) chosen = opening;
  }
  return chosen;
}

std::string_view ClosingOf(TXmlNodeKind kind) {
  switch (kind) {
    case TXmlNodeKind::CData: return "]]>";
    case TXmlNodeKind::Comment: return "-->";
    case TXmlNodeKind::Declaration:
    case TXmlNodeKind::StyleSheet:
    case TXmlNodeKind::Instruction: return "?>";
    default: return ">";
  }
}

std::string_view FixedNameOf(TXmlNodeKind kind) {
  switch (kind) {
    case TXmlNodeKind::CData: return "CData";
    case TXmlNodeKind::Comment: return "Comment";
    case TXmlNodeKind::Declaration: return "xml";
    case TXmlNodeKind::StyleSheet: return "xml-stylesheet";
    case TXmlNodeKind::DocumentType: return "DTD";
    case TXmlNodeKind::MarkupDeclaration:
    case TXmlNodeKind::Instruction: return "Special";
    default: return "";
  }
}

bool IsDtdDeclaration(TXmlNodeKind kind) {
  return kind == TXmlNodeKind::DtdElement || kind == TXmlNodeKind::DtdAttributeList ||
         kind == TXmlNodeKind::DtdEntity || kind == TXmlNodeKind::DtdNotation;
}

constexpr std::string_view kDefaultDeclarationAttributes[] = {
    "version=\"1.0\"",
    "encoding=\"windows-1252\"",
};

}  // namespace

// ---- Parser

// Reads the text in one pass without recursion: the innermost node whose content is being read
// (an element, or a document type's internal subset) is the only state besides the position,
// and closing it returns to its parent. So deep nesting costs no stack.
class XmlParser {
 public:
  XmlParser(TNativeXml& document, std::string_view text) : document_(document), text_(text) {}

  void Parse() {
    TXmlNode* open = nullptr;
    for (;;) {
      if (open != nullptr && open->kind_ == TXmlNodeKind::Element) {
        open = ReadContent(open);
        continue;
      }
      SkipBlanks();
      if (AtEnd()) {
        if (open == nullptr) break;
        open = open->parent_;
      } else if (open != nullptr && text_[pos_] == ']') {
        SkipPast('>');
        open = open->parent_;
      } else if (text_[pos_] == '<') {
        open = ReadMarkup(open);
      } else {
        ++pos_;  // a stray character outside any element is skipped
      }
    }
    document_.PublishTree(roots_, linked_count_);
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }

  void SkipBlanks() {
    while (!AtEnd() && IsBlank(text_[pos_])) ++pos_;
  }

  void SkipPast(char c) {
    size_t found = text_.find(c, pos_);
    pos_ = found == npos ? text_.size() : found + 1;
  }

  // The text from the position up to `closing` (or the end), moving past both.
  std::string_view ReadUpTo(size_t closing_at, size_t closing_size) {
    size_t end = closing_at == npos ? text_.size() : closing_at;
    std::string_view read = text_.substr(pos_, end - pos_);
    pos_ = closing_at == npos ? text_.size() : closing_at + closing_size;
    return read;
  }

  void Link(TXmlNode* parent, TXmlNode* node) {
    TXmlNode& list = parent != nullptr ? *parent : roots_;
    if (list.last_child_ != nullptr) list.last_child_->next_sibling_ = node;
    else list.first_child_ = node;
    list.last_child_ = node;
    ++list.child_count_;
    ++linked_count_;
  }

  void UnlinkFirstChild(TXmlNode* parent) {
    TXmlNode* first = parent->first_child_;
    parent->first_child_ = first->next_sibling_;
    if (parent->last_child_ == first) parent->last_child_ = nullptr;
    --parent->child_count_;
    --linked_count_;
  }

  // One node from the "<" at the position. Returns the node whose content comes next: the
  // new node when it has content, `parent` otherwise.
  TXmlNode* ReadMarkup(TXmlNode* parent) {
    Opening opening = RecogniseOpening(text_.substr(pos_ + 1));
    pos_ += 1 + opening.text.size();
    TXmlNode* node = document_.NewNode(opening.kind, parent);
    node->name_ = FixedNameOf(opening.kind);
    bool has_content = false;
    switch (opening.kind) {
      case TXmlNodeKind::Element:
      case TXmlNodeKind::Declaration:
      case TXmlNodeKind::StyleSheet: has_content = ReadTag(node); break;
      case TXmlNodeKind::DocumentType: has_content = ReadDocumentType(node); break;
      default:
        if (IsDtdDeclaration(opening.kind)) ReadDtdDeclaration(node);
        else ReadRaw(node);
    }
    // A root-level node with nothing in it is dropped.
    bool empty = node->name_.empty() && node->value_.empty() && node->attribute_count_ == 0;
    if (parent != nullptr || !empty) Link(parent, node);
    return has_content ? node : parent;
  }

  void ReadRaw(TXmlNode* node) {
    std::string_view closing = ClosingOf(node->kind_);
    node->value_ = ReadUpTo(text_.find(closing, pos_), closing.size());
  }

  void ReadDtdDeclaration(TXmlNode* node) {
    std::string_view body = ReadUpTo(FindOutsideQuotes(text_, pos_, ">"), 1);
    auto& entries = document_.attribute_entries_;
    size_t first = entries.size();
    SplitWords(body);
    if (entries.size() > first) node->name_ = entries[first];
    if (entries.size() == first + 2) {
      node->value_ = entries[first + 1];
    } else if (entries.size() > first + 2) {
      std::string joined(entries[first + 1]);
      for (size_t i = first + 2; i < entries.size(); ++i) joined.append("\r\n").append(entries[i]);
      node->value_ = document_.Keep(std::move(joined));
    }
    entries.resize(first);
  }

  // Returns whether an internal subset follows.
  bool ReadDocumentType(TXmlNode* node) {
    size_t stop = text_.find_first_of(">[", pos_);
    bool subset = stop != npos && text_[stop] == '[';
    std::string_view body = ReadUpTo(stop, 1);
    size_t word_start = 0;
    while (word_start < body.size() && IsBlank(body[word_start])) ++word_start;
    size_t word_end = word_start;
    while (word_end < body.size() && !IsBlank(body[word_end])) ++word_end;
    if (word_end > word_start) node->name_ = body.substr(word_start, word_end - word_start);
    node->value_ = WithoutLineBreaks(Trim(body.substr(word_end)));
    return subset;
  }

  // Each line break (CR LF, CR or LF) as one space.
  std::string_view WithoutLineBreaks(std::string_view text) {
    if (text.find_first_of("\r\n") == npos) return text;
    std::string joined;
    for (size_t i = 0; i < text.size(); ++i) {
      bool cr_lf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
      joined.push_back(text[i] == '\r' || text[i] == '\n' ? ' ' : text[i]);
      if (cr_lf) ++i;
    }
    return document_.Keep(std::move(joined));
  }

  // Element, declaration or style sheet. Returns whether content follows.
  bool ReadTag(TXmlNode* node) {
    std::string_view closing = ClosingOf(node->kind_);
    std::string_view tag = ReadUpTo(FindOutsideQuotes(text_, pos_, closing), closing.size());
    bool has_content = false;
    if (node->kind_ == TXmlNodeKind::Element) {
      has_content = !tag.ends_with('/');
      if (!has_content) tag.remove_suffix(1);
    }
    if (node->kind_ == TXmlNodeKind::StyleSheet) node->value_ = Trim(tag);

    auto& entries = document_.attribute_entries_;
    size_t first = entries.size();
    SplitWords(tag);
    if (node->kind_ == TXmlNodeKind::Element) {
      if (entries.size() == first) throw XmlParseError("Missing element name");
      node->name_ = entries[first];
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(first));
    }
    node->first_attribute_ = static_cast<uint32_t>(first);
    node->attribute_count_ = static_cast<uint32_t>(entries.size() - first);
    return has_content;
  }

  // Appends the words of `tag` to the document's attribute entries. Words split at blanks
  // outside quoted runs; a word starting with "=" joins the one before it, and so does a quoted
  // word when the one before it holds an "=", so that `a = "1"` makes the one entry `a="1"`.
  void SplitWords(std::string_view tag) {
    auto& entries = document_.attribute_entries_;
    size_t first = entries.size();
    size_t i = 0;
    for (;;) {
      while (i < tag.size() && IsBlank(tag[i])) ++i;
      if (i == tag.size()) return;
      size_t start = i;
      char quote = 0;
      for (; i < tag.size(); ++i) {
        char c = tag[i];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (IsQuote(c)) {
          quote = c;
        } else if (IsBlank(c)) {
          break;
        }
      }
      std::string_view word = tag.substr(start, i - start);
      bool joins = entries.size() > first &&
                   (word.front() == '=' ||
                    (IsQuote(word.front()) && entries.back().find('=') != npos));
      if (joins) entries.back() = document_.Keep(std::string(entries.back()).append(word));
      else entries.push_back(word);
    }
  }

  // Reads `element`'s content up to the next markup. Returns the node whose content comes next.
  TXmlNode* ReadContent(TXmlNode* element) {
    size_t open_at = text_.find('<', pos_);
    if (open_at == npos) throw ElementError("Missing close tag in element ", element->name_);
    std::string_view pending = text_.substr(pos_, open_at - pos_);
    size_t next = open_at + 1;
    while (next < text_.size() && IsBlank(text_[next])) ++next;
    if (next == text_.size())
      throw ElementError("Missing data after \"<\" in element ", element->name_);
    AddCharacterData(element, pending);
    if (text_[next] != '/') {
      pos_ = open_at;
      return ReadMarkup(element);
    }
    size_t close_at = FindOutsideQuotes(text_, next + 1, ">");
    if (close_at == npos)
      throw ElementError("Missing \">\" in close tag of element ", element->name_);
    if (!SameTextIgnoringCase(Trim(text_.substr(next + 1, close_at - next - 1)), element->name_))
      throw ElementError("Incorrect close tag in element ", element->name_);
    pos_ = close_at + 1;
    FinishElement(element, pending.find('\r') != npos);
    return element->parent_;
  }

  // Text between markup becomes a child unless it is blank.
  void AddCharacterData(TXmlNode* element, std::string_view text) {
    if (IsAllSpaceOrControl(text)) return;
    TXmlNode* node = document_.NewNode(TXmlNodeKind::CharacterData, element);
    node->value_ = text;
    Link(element, node);
  }

  void FinishElement(TXmlNode* element, bool line_break_after_last_child) {
    bool has_markup_child = false;
    for (TXmlNode* child = element->first_child_; child != nullptr; child = child->next_sibling_)
      has_markup_child = has_markup_child || child->kind_ != TXmlNodeKind::CharacterData;
    if (has_markup_child && line_break_after_last_child) {
      for (TXmlNode* child = element->first_child_; child; child = child->next_sibling_) {
        if (child->kind_ != TXmlNodeKind::CharacterData) continue;
        std::string_view& value = child->value_;
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
          value.remove_suffix(1);
      }
    }
    // Text before the first child is the element's own value.
    TXmlNode* first = element->first_child_;
    if (first != nullptr && first->kind_ == TXmlNodeKind::CharacterData) {
      element->value_ = first->value_;
      UnlinkFirstChild(element);
    }
  }

  TNativeXml& document_;
  std::string_view text_;
  size_t pos_ = 0;
  TXmlNode roots_;  // holds the root-level list while loading
  size_t linked_count_ = 0;
};

// ---- Document

TNativeXml::TNativeXml() {
  default_declaration_.kind_ = TXmlNodeKind::Declaration;
  default_declaration_.name_ = "xml";
  default_declaration_.attributes_ = kDefaultDeclarationAttributes;
  default_declaration_.document_ = this;
  default_element_.kind_ = TXmlNodeKind::Element;
  default_element_.document_ = this;
  default_roots_[0] = &default_declaration_;
  default_roots_[1] = &default_element_;
  root_nodes_ = default_roots_;
}

TNativeXml::~TNativeXml() { Clear(); }

void TNativeXml::Clear() {
  // Nodes hold only views and pointers, so their storage is released without running anything.
  for (const NodeBlock& block : blocks_) std::allocator<TXmlNode>().deallocate(block.nodes, block.capacity);
  blocks_.clear();
  used_in_last_block_ = 0;
  attribute_entries_.clear();
  child_table_.clear();
  made_text_.clear();
  text_.clear();
  root_nodes_ = {};
}

void TNativeXml::LoadText(std::string_view text) {
  Clear();
  text_.assign(text);
  // Every node but character data starts at a "<", so this is enough for most texts.
  block_size_ = static_cast<size_t>(std::count(text_.begin(), text_.end(), '<')) + 1;
  try {
    XmlParser(*this, text_).Parse();
  } catch (...) {
    Clear();
    throw;
  }
  if (RootElement() == nullptr) {
    Clear();
    throw XmlParseError("No root element found in xml");
  }
}

TXmlNode* TNativeXml::RootElement() const {
  for (TXmlNode* node : root_nodes_)
    if (node->kind_ == TXmlNodeKind::Element) return node;
  return nullptr;
}

TXmlNode* TNativeXml::NewNode(TXmlNodeKind kind, TXmlNode* parent) {
  if (blocks_.empty() || used_in_last_block_ == blocks_.back().capacity) {
    blocks_.push_back({std::allocator<TXmlNode>().allocate(block_size_), block_size_});
    used_in_last_block_ = 0;
  }
  TXmlNode* node = new (&blocks_.back().nodes[used_in_last_block_++]) TXmlNode();
  node->kind_ = kind;
  node->parent_ = parent;
  node->document_ = this;
  return node;
}

std::string_view TNativeXml::Keep(std::string text) {
  made_text_.push_front(std::move(text));
  return made_text_.front();
}

// Gives every node its children and attributes as spans, in one table sized once.
void TNativeXml::PublishTree(const TXmlNode& root_list, size_t linked_count) {
  child_table_.reserve(linked_count);
  auto append_children = [this](const TXmlNode& parent) {
    std::span<TXmlNode* const> children(child_table_.data() + child_table_.size(),
                                        parent.child_count_);
    for (TXmlNode* child = parent.first_child_; child != nullptr; child = child->next_sibling_)
      child_table_.push_back(child);
    return children;
  };
  root_nodes_ = append_children(root_list);
  for (size_t b = 0; b < blocks_.size(); ++b) {
    size_t used = b + 1 == blocks_.size() ? used_in_last_block_ : blocks_[b].capacity;
    for (TXmlNode* node = blocks_[b].nodes; node != blocks_[b].nodes + used; ++node) {
      if (node->child_count_ != 0) node->children_ = append_children(*node);
      if (node->attribute_count_ != 0)
        node->attributes_ = {attribute_entries_.data() + node->first_attribute_,
                             node->attribute_count_};
    }
  }
}

// ---- Node

TXmlNode* TXmlNode::ChildAt(int index) const {
  if (index < 0 || index >= ChildCount()) return nullptr;
  return children_[static_cast<size_t>(index)];
}

std::string TXmlNode::TextValue() const { return Decode(value_); }

int32_t TextToInteger(std::string_view text) {
  std::optional<int32_t> number = ToInteger(text);
  if (!number) throw XmlConvertError("'" + std::string(text) + "' is not a valid integer value");
  return *number;
}

int32_t TXmlNode::IntegerValue() const { return TextToInteger(value_); }

int32_t TXmlNode::IntegerValueOr(int32_t fallback) const {
  return ToInteger(value_).value_or(fallback);
}

std::string TXmlNode::AttributeText(std::string_view name) const {
  for (std::string_view entry : attributes_) {
    size_t equals = entry.find('=');
    if (equals == npos || !SameTextIgnoringCase(entry.substr(0, equals), name)) continue;
    std::string scratch;
    return Decode(Unquote(entry.substr(equals + 1), scratch));
  }
  return {};
}
