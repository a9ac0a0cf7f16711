#include "xml/native_xml.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>

// Node storage is released without running destructors.
static_assert(std::is_trivially_destructible_v<TXmlNode>);
static_assert(sizeof(TXmlNode) <= 80);

namespace {

// ---- Characters

constexpr size_t npos = std::string_view::npos;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Most searches end within a few characters (a value, the blanks between elements), where a
// plain loop beats calling memchr.
size_t FindCharacter(std::string_view text, size_t from, char c) {
  size_t near_end = std::min(text.size(), from + 16);
  for (size_t i = from; i < near_end; ++i)
    if (text[i] == c) return i;
  return near_end == text.size() ? npos : text.find(c, near_end);
}

// Characters that end no word and no tag: a tag made of them alone is just a name.
constexpr auto kPlainNameCharacters = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = true;
  for (unsigned char c : std::string_view(" \t\r\n>/\"'")) table[c] = false;
  return table;
}();

bool IsPlainNameCharacter(char c) { return kPlainNameCharacters[static_cast<unsigned char>(c)]; }

// What reading an element's content notes about each character, so that one look at each
// tells where the text ends and what it holds.
enum ContentClass : uint8_t {
  kNotBlank = 1,        // above space: the text is not whitespace only
  kAmpersand = 2,       // the text may hold entities
  kCarriageReturn = 4,  // a line break after the last child trims the text of the children
  kMarkup = 8,          // "<" ends the text
};

constexpr auto kContentClasses = [] {
  std::array<uint8_t, 256> table{};
  for (int c = ' ' + 1; c < 256; ++c) table[c] = kNotBlank;
  table['&'] |= kAmpersand;
  table['\r'] |= kCarriageReturn;
  table['<'] |= kMarkup;
  return table;
}();

unsigned ContentClassesOf(char c) { return kContentClasses[static_cast<unsigned char>(c)]; }

// Follows the copy of the text, so that the content loop stops at the end without counting.
constexpr std::string_view kEndMark = "<<<<";

// Names of elements are short: a loop over machine words beats calling memcmp.
bool SameBytes(const char* a, const char* b, size_t size) {
  for (; size >= 8; a += 8, b += 8, size -= 8) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return false;
  }
  for (; size > 0; ++a, ++b, --size)
    if (*a != *b) return false;
  return true;
}

// Space and every control character, as trimming treats them.
bool IsSpaceOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpaceOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpaceOrControl(text.back())) text.remove_suffix(1);
  return text;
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
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char first = closing.front();
  for (const char* p = begin + from; p < end; ++p) {
    char c = *p;
    if (c == first) {
      if (closing.size() == 1 || std::string_view(p, end - p).starts_with(closing)) return p - begin;
    } else if (IsQuote(c)) {
      p = static_cast<const char*>(std::memchr(p + 1, c, end - p - 1));
      if (p == nullptr) return npos;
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
  size_t amp = FindCharacter(raw, 0, '&');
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
    amp = FindCharacter(raw, pos, '&');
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
// and closing it returns to its parent. So deep nesting costs no stack. A node's children are
// linked as they are read and laid out in their table when the node is closed.
class XmlParser {
 public:
  explicit XmlParser(TNativeXml& document)
      : document_(document),
        text_(document.text_),
        pos_(text_.data()),
        end_(text_.data() + text_.size()) {}

  void Parse() {
    TXmlNode* open = nullptr;
    for (;;) {
      if (open != nullptr && open->kind_ == TXmlNodeKind::Element) {
        open = ReadContent(open);
        continue;
      }
      SkipBlanks();
      if (pos_ == end_) {
        if (open == nullptr) break;
        open = Close(open);
      } else if (open != nullptr && *pos_ == ']') {
        SkipPast('>');
        open = Close(open);
      } else if (*pos_ == '<') {
        open = ReadMarkup(open);
      } else {
        ++pos_;  // a stray character outside any element is skipped
      }
    }
    document_.root_nodes_ = {PublishChildren(roots_, false), roots_.child_count_};
  }

 private:
  size_t Offset(const char* at) const { return static_cast<size_t>(at - text_.data()); }
  std::string_view Between(const char* from, const char* to) const {
    return {from, static_cast<size_t>(to - from)};
  }
  const char* At(size_t offset) const { return offset == npos ? end_ : text_.data() + offset; }

  void SkipBlanks() {
    while (pos_ != end_ && IsBlank(*pos_)) ++pos_;
  }

  void SkipPast(char c) {
    size_t found = text_.find(c, Offset(pos_));
    pos_ = found == npos ? end_ : At(found) + 1;
  }

  // The text from the position up to the offset `closing_at` (or the end), moving past both.
  std::string_view ReadUpTo(size_t closing_at, size_t closing_size) {
    const char* end = At(closing_at);
    std::string_view read = Between(pos_, end);
    pos_ = closing_at == npos ? end_ : end + closing_size;
    return read;
  }

  // Appends to the innermost open node, whose last child is last_linked_.
  void Link(TXmlNode* parent, TXmlNode* node) {
    TXmlNode& list = parent != nullptr ? *parent : roots_;
    if (last_linked_ != nullptr) last_linked_->next_sibling_ = node;
    else list.first_child_ = node;
    last_linked_ = node;
    ++list.child_count_;
  }

  TXmlNode* Open(TXmlNode* node) {
    last_linked_ = nullptr;
    return node;
  }

  // Returns to the parent, whose last child is the node just closed.
  TXmlNode* Close(TXmlNode* node, bool trim_text = false) {
    node->children_ = PublishChildren(*node, trim_text);
    last_linked_ = node;
    return node->parent_;
  }

  // Lays the children linked to `list` out in a table, giving each its document back in place
  // of the link. With `trim_text`, character data loses its line ends on the way.
  TXmlNode* const* PublishChildren(TXmlNode& list, bool trim_text) {
    if (list.child_count_ == 0) return nullptr;
    TXmlNode** table = document_.TakeHigh<TXmlNode*>(list.child_count_);
    TXmlNode* child = list.first_child_;
    for (uint32_t i = 0; i < list.child_count_; ++i) {
      table[i] = child;
      TXmlNode* next = i + 1 < list.child_count_ ? child->next_sibling_ : nullptr;
      child->document_ = &document_;
      if (trim_text && child->kind_ == TXmlNodeKind::CharacterData) TrimLineEnds(child->value_);
      child = next;
    }
    return table;
  }

  // One node from the "<" at the position. Returns the node whose content comes next: the
  // new node when it has content, `parent` otherwise.
  TXmlNode* ReadMarkup(TXmlNode* parent) {
    // The end mark after the copy of the text lets the character after a "<" be read.
    Opening opening = pos_[1] == '!' || pos_[1] == '?'
                          ? RecogniseOpening(Between(pos_ + 1, end_))
                          : Opening{"", TXmlNodeKind::Element};
    pos_ += 1 + opening.text.size();
    TXmlNode* node = document_.NewNode(opening.kind, parent);
    bool has_content = false;
    switch (opening.kind) {
      case TXmlNodeKind::Element: has_content = ReadElementTag(node); break;
      case TXmlNodeKind::Declaration:
      case TXmlNodeKind::StyleSheet: ReadInstructionTag(node); break;
      case TXmlNodeKind::DocumentType: has_content = ReadDocumentType(node); break;
      default:
        node->name_ = FixedNameOf(opening.kind);
        if (IsDtdDeclaration(opening.kind)) ReadDtdDeclaration(node);
        else ReadRaw(node);
    }
    // A root-level node with nothing in it is dropped.
    bool empty = node->name_.empty() && node->value_.empty() && node->attribute_count_ == 0;
    if (parent != nullptr || !empty) Link(parent, node);
    return has_content ? Open(node) : parent;
  }

  void ReadRaw(TXmlNode* node) {
    std::string_view closing = ClosingOf(node->kind_);
    node->value_ = ReadUpTo(text_.find(closing, Offset(pos_)), closing.size());
  }

  void ReadDtdDeclaration(TXmlNode* node) {
    Words words = ReadWords(pos_, ">", false);
    const TNativeXml::Chunk* words_chunk = document_.newest_chunk_;
    if (words.count > 0) node->name_ = words.first[0];
    if (words.count == 2) {
      node->value_ = words.first[1];
    } else if (words.count > 2) {
      size_t size = words.first[1].size();
      for (size_t i = 2; i < words.count; ++i) size += 2 + words.first[i].size();
      char* joined = document_.TakeHigh<char>(size);
      char* out = joined;
      for (size_t i = 1; i < words.count; ++i) {
        if (i > 1) out = std::copy_n("\r\n", 2, out);
        out = std::copy(words.first[i].begin(), words.first[i].end(), out);
      }
      node->value_ = {joined, size};
    }
    // The words are only needed until the name and value are made of them; their room is given
    // back unless joining the value took a new chunk.
    if (document_.newest_chunk_ == words_chunk)
      document_.low_ = document_.carried_ = reinterpret_cast<char*>(words.first);
  }

  // Returns whether an internal subset follows.
  bool ReadDocumentType(TXmlNode* node) {
    node->name_ = FixedNameOf(TXmlNodeKind::DocumentType);
    size_t stop = text_.find_first_of(">[", Offset(pos_));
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
    char* joined = document_.TakeHigh<char>(text.size());
    size_t size = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      bool cr_lf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
      joined[size++] = text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
      if (cr_lf) ++i;
    }
    return {joined, size};
  }

  // Returns whether content follows. The common tag that is just a name, as in <Room> or
  // <Room/>, is read without collecting words; any other goes on from where the name stopped.
  bool ReadElementTag(TXmlNode* node) {
    const char* name_end = pos_;
    while (name_end != end_ && IsPlainNameCharacter(*name_end)) ++name_end;
    if (name_end != pos_ && name_end != end_) {
      bool slash = *name_end == '/';
      if (*name_end == '>' || (slash && name_end + 1 != end_ && name_end[1] == '>')) {
        node->name_ = Between(pos_, name_end);
        pos_ = name_end + (slash ? 2 : 1);
        return !slash;
      }
    }
    Words words = ReadWords(name_end, ">", true);
    if (words.count == 0) throw XmlParseError("Missing element name");
    node->name_ = words.first[0];
    SetAttributes(node, words.first + 1, words.count - 1);
    return !words.empty_element;
  }

  // Declaration or style sheet: all words are attributes.
  void ReadInstructionTag(TXmlNode* node) {
    node->name_ = FixedNameOf(node->kind_);
    const char* tag_start = pos_;
    Words words = ReadWords(pos_, "?>", false);
    if (node->kind_ == TXmlNodeKind::StyleSheet) node->value_ = Trim(Between(tag_start, words.end));
    SetAttributes(node, words.first, words.count);
  }

  void SetAttributes(TXmlNode* node, const std::string_view* first, size_t count) {
    if (count == 0) return;
    node->attributes_ = first;
    node->attribute_count_ = static_cast<uint32_t>(count);
  }

  struct Words {
    std::string_view* first;  // at the low end of the document's free space
    size_t count;
    const char* end;          // where the tag text ends: its closing string or the end of text
    bool empty_element;       // an element tag ending in "/"
  };

  // Reads a tag's text from the position up to `closing` outside quoted runs (a quote character
  // opens a run that the same character closes), moving past it, and splits it into words as
  // it goes: at blanks outside quoted runs. A word starting with "=" joins the one before it,
  // and so does a quoted word when the one before it holds an "=", so that `a = "1"` makes
  // the one word `a="1"`. With `element`, a "/" ending the tag text is taken off it and marks
  // the element empty. Reading starts at `from`, inside a word that starts at the position.
  Words ReadWords(const char* from, std::string_view closing, bool element) {
    const char* const tag_start = pos_;
    document_.carried_ = document_.low_;
    size_t count = 0;
    bool empty_element = false;
    const char* word = pos_;
    const char* p = from;
    for (;;) {
      while (p != end_ && !IsBlank(*p) && !ClosesAt(p, closing)) {
        if (IsQuote(*p)) {
          const void* quote = std::memchr(p + 1, *p, static_cast<size_t>(end_ - p - 1));
          p = quote == nullptr ? end_ : static_cast<const char*>(quote) + 1;
        } else {
          ++p;
        }
      }
      bool last = p == end_ || ClosesAt(p, closing);
      const char* word_end = p;
      if (element && last && p != tag_start && p[-1] == '/') {
        empty_element = true;
        --word_end;
      }
      if (word_end != word) AddWord(Between(word, word_end), count);
      if (last) break;
      while (p != end_ && IsBlank(*p)) ++p;
      word = p;
    }
    pos_ = p == end_ ? end_ : p + closing.size();
    auto* first = reinterpret_cast<std::string_view*>(document_.carried_);
    document_.carried_ = document_.low_;  // nothing more to take along
    return {first, count, p, empty_element};
  }

  bool ClosesAt(const char* p, std::string_view closing) const {
    return *p == closing[0] &&
           (closing.size() == 1 || Between(p, end_).substr(0, closing.size()) == closing);
  }

  void AddWord(std::string_view word, size_t& count) {
    auto* words = reinterpret_cast<std::string_view*>(document_.carried_);
    bool joins = count > 0 && (word.front() == '=' ||
                               (IsQuote(word.front()) && words[count - 1].find('=') != npos));
    if (!joins) {
      new (document_.TakeLow<std::string_view>()) std::string_view(word);
      ++count;
      return;
    }
    std::string_view before = words[count - 1];
    char* joined = document_.TakeHigh<char>(before.size() + word.size());
    std::copy(word.begin(), word.end(), std::copy(before.begin(), before.end(), joined));
    // Taking text may have moved the words to a new chunk.
    words = reinterpret_cast<std::string_view*>(document_.carried_);
    words[count - 1] = {joined, before.size() + word.size()};
  }

  // Reads `element`'s content up to the next markup. Returns the node whose content comes next.
  TXmlNode* ReadContent(TXmlNode* element) {
    // The copy of the text ends in "<<<<", which stops these loops at the end at the latest.
    const char* start = pos_;
    const char* open_at = pos_;
    unsigned seen = 0;
    for (;; open_at += 4) {
      unsigned classes = ContentClassesOf(open_at[0]) | ContentClassesOf(open_at[1]) |
                         ContentClassesOf(open_at[2]) | ContentClassesOf(open_at[3]);
      if (classes & kMarkup) break;
      seen |= classes;
    }
    for (;; ++open_at) {
      unsigned classes = ContentClassesOf(*open_at);
      if (classes & kMarkup) break;
      seen |= classes;
    }
    if (open_at == end_) throw ElementError("Missing close tag in element ", element->name_);
    const char* next = open_at + 1;
    while (next != end_ && IsBlank(*next)) ++next;
    if (next == end_) throw ElementError("Missing data after \"<\" in element ", element->name_);
    if (seen & kNotBlank) AddCharacterData(element, Between(start, open_at), !(seen & kAmpersand));
    if (*next != '/') {
      pos_ = open_at;
      return ReadMarkup(element);
    }
    if (!ReadExactCloseTag(next + 1, element->name_)) ReadCloseTag(next + 1, element->name_);
    // Text in an element laid out over lines loses the line ends after it.
    bool trim_text = element->child_count_ != 0 && (seen & kCarriageReturn);
    if (trim_text) TrimLineEnds(element->value_);
    return Close(element, trim_text);
  }

  // The close tag written exactly as the name, "</Room>"; the position moves past it.
  bool ReadExactCloseTag(const char* from, std::string_view name) {
    if (static_cast<size_t>(end_ - from) <= name.size()) return false;
    const char* end = from + name.size();
    if (*end != '>' || !SameBytes(from, name.data(), name.size())) return false;
    pos_ = end + 1;
    return true;
  }

  // Any other close tag: blanks around the name, letter case, quotes.
  void ReadCloseTag(const char* from, std::string_view name) {
    size_t close_at = FindOutsideQuotes(text_, Offset(from), ">");
    if (close_at == npos) throw ElementError("Missing \">\" in close tag of element ", name);
    if (!SameTextIgnoringCase(Trim(Between(from, At(close_at))), name))
      throw ElementError("Incorrect close tag in element ", name);
    pos_ = At(close_at) + 1;
  }

  // Text between markup becomes a child; text before the first child is the element's own
  // value instead. Blank text never reaches here.
  void AddCharacterData(TXmlNode* element, std::string_view text, bool plain) {
    if (element->child_count_ == 0) {
      element->value_ = text;
      element->value_is_plain_ = plain;
      return;
    }
    TXmlNode* node = document_.NewNode(TXmlNodeKind::CharacterData, element);
    node->value_ = text;
    node->value_is_plain_ = plain;
    Link(element, node);
  }

  static void TrimLineEnds(std::string_view& text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
      text.remove_suffix(1);
  }

  TNativeXml& document_;
  const std::string_view text_;
  const char* pos_;
  const char* const end_;
  TXmlNode roots_;  // holds the root-level list while loading
  TXmlNode* last_linked_ = nullptr;
};

// ---- Document

// A chunk header followed by its storage; the first chunk starts with the copy of the text.
struct alignas(16) TNativeXml::Chunk {
  Chunk* older;

  char* Storage() { return reinterpret_cast<char*>(this + 1); }
};

namespace {

// Storage of the first chunk besides the text: a request element with its value takes some 20
// bytes of text or more and some 90 bytes of node and table, so four times the text holds a
// request's nodes with room left for attributes.
size_t RoundUp(size_t size, size_t alignment) { return (size + alignment - 1) / alignment * alignment; }

size_t FirstChunkStorage(size_t text_size) { return RoundUp(text_size * 4 + 512, 16); }

}  // namespace

TNativeXml::TNativeXml() {
  default_declaration_.kind_ = TXmlNodeKind::Declaration;
  default_declaration_.name_ = "xml";
  default_declaration_.attributes_ = kDefaultDeclarationAttributes;
  default_declaration_.attribute_count_ = std::size(kDefaultDeclarationAttributes);
  default_declaration_.document_ = this;
  default_element_.kind_ = TXmlNodeKind::Element;
  default_element_.document_ = this;
  default_roots_[0] = &default_declaration_;
  default_roots_[1] = &default_element_;
  root_nodes_ = default_roots_;
}

TNativeXml::~TNativeXml() { FreeChunks(newest_chunk_); }

void TNativeXml::FreeChunks(Chunk* newest) {
  // Nodes hold only views and pointers, so their storage is released without running anything.
  while (newest != nullptr) {
    Chunk* older = newest->older;
    ::operator delete(newest);
    newest = older;
  }
}

void TNativeXml::Clear() {
  FreeChunks(newest_chunk_);
  newest_chunk_ = nullptr;
  low_ = high_ = carried_ = nullptr;
  text_ = {};
  root_nodes_ = {};
}

void TNativeXml::LoadText(std::string_view text) {
  // The new chunk is filled before the old ones go: `text` may be a view into this document.
  size_t text_room = RoundUp(text.size() + kEndMark.size(), alignof(Chunk));
  size_t storage = FirstChunkStorage(text.size());
  auto* chunk = new (::operator new(sizeof(Chunk) + text_room + storage)) Chunk{nullptr};
  char* copy = chunk->Storage();
  std::copy(text.begin(), text.end(), copy);
  std::copy(kEndMark.begin(), kEndMark.end(), copy + text.size());
  Clear();
  newest_chunk_ = chunk;
  text_ = {copy, text.size()};
  low_ = carried_ = copy + text_room;
  high_ = low_ + storage;
  next_chunk_size_ = storage;
  try {
    XmlParser(*this).Parse();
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

// A new chunk at least twice the size of the last, taking along the attribute entries being
// collected, so that they stay one array.
void TNativeXml::AddChunk(size_t at_least) {
  size_t carried = static_cast<size_t>(low_ - carried_);
  size_t storage = std::max(next_chunk_size_ * 2, RoundUp(carried + at_least, alignof(Chunk)));
  auto* chunk = new (::operator new(sizeof(Chunk) + storage)) Chunk{newest_chunk_};
  newest_chunk_ = chunk;
  char* base = chunk->Storage();
  std::copy(carried_, low_, base);
  carried_ = base;
  low_ = base + carried;
  high_ = base + storage;
  next_chunk_size_ = storage;
}

template <typename T>
T* TNativeXml::TakeLow() {
  static_assert(alignof(T) <= alignof(Chunk) && sizeof(T) % alignof(TXmlNode) == 0);
  if (static_cast<size_t>(high_ - low_) < sizeof(T)) AddChunk(sizeof(T));
  T* taken = reinterpret_cast<T*>(low_);
  low_ += sizeof(T);
  return taken;
}

template <typename T>
T* TNativeXml::TakeHigh(size_t count) {
  static_assert(alignof(T) <= alignof(Chunk));
  size_t room = static_cast<size_t>(high_ - low_);
  size_t bytes = count * sizeof(T);
  size_t padding = reinterpret_cast<uintptr_t>(high_) % alignof(T);
  if (room < bytes + padding) {
    AddChunk(bytes);
    padding = 0;  // chunks end aligned
  }
  high_ -= bytes + padding;
  return reinterpret_cast<T*>(high_);
}

TXmlNode* TNativeXml::NewNode(TXmlNodeKind kind, TXmlNode* parent) {
  TXmlNode* node = new (TakeLow<TXmlNode>()) TXmlNode;
  node->kind_ = kind;
  node->parent_ = parent;
  return node;
}

// ---- Node

TXmlNode* TXmlNode::ChildAt(int index) const {
  if (index < 0 || index >= ChildCount()) return nullptr;
  return children_[static_cast<size_t>(index)];
}

std::string TXmlNode::TextValue() const {
  return value_is_plain_ ? std::string(value_) : Decode(value_);
}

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
  for (std::string_view entry : Attributes()) {
    size_t equals = entry.find('=');
    if (equals == npos || !SameTextIgnoringCase(entry.substr(0, equals), name)) continue;
    std::string scratch;
    return Decode(Unquote(entry.substr(equals + 1), scratch));
  }
  return {};
}
