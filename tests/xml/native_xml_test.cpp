/*
 * Tests the XML reader through LoadText on a TNativeXml. Table-driven suites load a text and
 * compare one of five things: an outline of the node tree, an exact error message, an attribute
 * lookup, a decoded text value or an integer conversion. Single tests cover the fresh document,
 * loading again, and very large or deep input. Outline walks the tree recursively, checking that
 * every child's Parent is the node it hangs under and that no root node has one. Each test builds
 * its own document, and several load the same one again, sometimes from text the document itself
 * holds.
 */
#include "xml/native_xml.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Gives each node kind a short tag for the outline; MarkupDeclaration and Instruction print as
// special! and special?.
const char* KindText(TXmlNodeKind kind) {
  switch (kind) {
    case TXmlNodeKind::Element: return "el";
    case TXmlNodeKind::CharacterData: return "text";
    case TXmlNodeKind::CData: return "cdata";
    case TXmlNodeKind::Comment: return "comment";
    case TXmlNodeKind::Declaration: return "decl";
    case TXmlNodeKind::StyleSheet: return "style";
    case TXmlNodeKind::DocumentType: return "doctype";
    case TXmlNodeKind::DtdElement: return "dtd-element";
    case TXmlNodeKind::DtdAttributeList: return "dtd-attlist";
    case TXmlNodeKind::DtdEntity: return "dtd-entity";
    case TXmlNodeKind::DtdNotation: return "dtd-notation";
    case TXmlNodeKind::MarkupDeclaration: return "special!";
    case TXmlNodeKind::Instruction: return "special?";
  }
  // Reached only for a value outside the listed kinds.
  return "?";
}

// One line per tree: kind, name, "=" raw value, [attribute entries], (children).
std::string Outline(const TXmlNode& node) {
  // A node with a name, a value, attributes and children prints as el R=v[a="1"](el A=1). The
  // value is the raw, undecoded text, attribute entries appear as stored and are joined by one
  // blank, and empty parts are left out.
  std::string text = KindText(node.Kind());
  if (!node.Name().empty()) text += " " + std::string(node.Name());
  if (!node.Value().empty()) text += "=" + std::string(node.Value());
  if (!node.Attributes().empty()) {
    std::string entries;
    for (std::string_view entry : node.Attributes())
      entries += (entries.empty() ? "" : " ") + std::string(entry);
    text += "[" + entries + "]";
  }
  if (node.ChildCount() > 0) {
    text += "(";
    for (int i = 0; i < node.ChildCount(); ++i) {
      // Each child must point back to this node, so a wrong parent link fails whichever test
      // builds the outline.
      EXPECT_EQ(node.ChildAt(i)->Parent(), &node);
      text += (i > 0 ? ", " : "") + Outline(*node.ChildAt(i));
    }
    text += ")";
  }
  return text;
}

std::string Outline(const TNativeXml& document) {
  std::string text;
  for (const TXmlNode* node : document.RootNodes()) {
    EXPECT_EQ(node->Parent(), nullptr);
    // Root nodes are joined with " | " and each must have no parent.
    text += (text.empty() ? "" : " | ") + Outline(*node);
  }
  return text;
}

struct TreeCase {
  const char* name;  // also what a failure prints: the texts hold GBK bytes
  std::string text;
  std::string outline;
};
void PrintTo(const TreeCase& c, std::ostream* out) { *out << c.name; }


class XmlTree : public testing::TestWithParam<TreeCase> {};

// The whole tree must match the outline, so a node that is gained, lost or moved fails the case.
TEST_P(XmlTree, Loads) {
  TNativeXml document;
  document.LoadText(GetParam().text);
  EXPECT_EQ(Outline(document), GetParam().outline);
}

// Text made only of blanks and line breaks becomes neither a node nor a value. Other text between
// children becomes a text node in its place, and text before the first child is the element's
// value. Text ending in CR LF loses its trailing blanks and line break but keeps its leading ones,
// so " mid \r\n" gives " mid"; LF alone trims nothing. Close tags match in any case. At root level
// stray text is dropped and a second root element is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlTree,
    testing::Values(
        TreeCase{"EmptyElement", "<Request type=\"ReadCard\"/>", "el Request[type=\"ReadCard\"]"},
        TreeCase{"CommentIsChildZero", "<R><!-- id --><A>1</A><B>2</B></R>",
                 "el R(comment Comment= id , el A=1, el B=2)"},
        TreeCase{"TextBetweenElementsTakesAPosition", "<R><A>1</A>stray<B>2</B></R>",
                 "el R(el A=1, text=stray, el B=2)"},
        TreeCase{"TextBeforeFirstChildIsTheValue", "<R>lead<A>1</A></R>", "el R=lead(el A=1)"},
        TreeCase{"PrettyPrintedMakesNoChildren",
                 "<R>\r\n  <A>1</A>\r\n\t<B/>\r\n</R>\r\n", "el R(el A=1, el B)"},
        TreeCase{"LineBreakAfterLastChildTrimsText", "<R>\r\n<A>1</A> mid \r\n<B/> tail \r\n</R>",
                 "el R(el A=1, text= mid, el B, text= tail)"},
        TreeCase{"LineFeedsAloneTrimNothing", "<R>\n<A>1</A> tail \n</R>",
                 "el R(el A=1, text= tail \n)"},
        TreeCase{"BlanksAroundValueKept", "<A> 12 </A>", "el A= 12 "},
        TreeCase{"ValueKeptEncoded", "<A>a&amp;b</A>", "el A=a&amp;b"},
        TreeCase{"OnlyCData", "<A><![CDATA[<x> & ]]></A>", "el A(cdata CData=<x> & )"},
        TreeCase{"CloseTagInOtherCase", "<Request><a>1</A></REQUEST>", "el Request(el a=1)"},
        TreeCase{"BlanksInsideTags", "< R >< A >1</ A ></R >", "el R(el A=1)"},
        TreeCase{"AttributesJoinAcrossBlanks", "<R a = \"1\" b= '2' c =3 d/>",
                 "el R[a=\"1\" b='2' c=3 d]"},
        TreeCase{"ClosingCharacterInsideQuotes", "<R a=\"x>y\" b='/'>v</R>",
                 "el R=v[a=\"x>y\" b='/']"},
        TreeCase{"GbkBytesAreText", "<\xB7\xA2 \xBF\xA8=\"\xBA\xC5\">\xD5\xC5\xC8\xFD</\xB7\xA2>",
                 "el \xB7\xA2=\xD5\xC5\xC8\xFD[\xBF\xA8=\"\xBA\xC5\"]"},
        TreeCase{"DeclarationAndStyleSheet",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                 "<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\" ?><R/>",
                 "decl xml[version=\"1.0\" encoding=\"UTF-8\"] | "
                 "style xml-stylesheet=type=\"text/xsl\" href=\"a.xsl\"[type=\"text/xsl\" "
                 "href=\"a.xsl\"] | el R"},
        TreeCase{"InstructionAndMarkupDeclaration", "<?php echo 1 ?><!FOO bar><!--c--><R/>",
                 "special? Special=php echo 1  | special! Special=FOO bar | comment Comment=c | "
                 "el R"},
        TreeCase{"LongestOpeningWins", "<?xmlx a='1'?><!-x-><R/>",
                 "decl xml[x a='1'] | special! Special=-x- | el R"},
        TreeCase{"DocumentTypeWithInternalSubset",
                 "<!DOCTYPE Request SYSTEM\r\n \"r.dtd\" [\r\n"
                 "  <!ELEMENT Request (A, B)>\r\n"
                 "  <!ATTLIST Request type CDATA #REQUIRED>\r\n"
                 "  <!ENTITY co \"Nor vik\">\r\n"
                 "  <!NOTATION gif SYSTEM \"image/gif\">\r\n"
                 "  <!-- note -->\r\n"
                 "]>\r\n<Request>&co;</Request>",
                 "doctype Request=SYSTEM  \"r.dtd\"(dtd-element Request=(A,\r\nB), "
                 "dtd-attlist Request=type\r\nCDATA\r\n#REQUIRED, dtd-entity co=\"Nor vik\", "
                 "dtd-notation gif=SYSTEM\r\n\"image/gif\", comment Comment= note ) | "
                 "el Request=&co;"},
        TreeCase{"DocumentTypeWithoutWords", "<!DOCTYPE><R/>", "doctype DTD | el R"},
        TreeCase{"StrayCharactersAtRoot", "junk <R/> more", "el R"},
        TreeCase{"SecondRootElementKept", "<A/>\r\n<B>2</B>", "el A | el B=2"},
        TreeCase{"EmptyRootLevelDeclarationDropped", "<!ELEMENT><R/>", "el R"}),
    [](const auto& info) { return info.param.name; });

// message must equal what() exactly.
struct ErrorCase {
  const char* name;
  std::string text;
  std::string message;
};
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }


class XmlError : public testing::TestWithParam<ErrorCase> {};

// A failed load must leave no root element, not even the nameless one a fresh document holds.
TEST_P(XmlError, RaisesTheMessageAndLeavesNothing) {
  TNativeXml document;
  try {
    document.LoadText(GetParam().text);
    ADD_FAILURE() << "loaded";
  } catch (const XmlParseError& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  }
  EXPECT_EQ(document.RootElement(), nullptr);
}

// Messages name the innermost open element: in WrongCloseTag that is A, not R. A GBK name goes
// into the message as its raw bytes. A close tag inside a comment closes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlError,
    testing::Values(
        ErrorCase{"EmptyText", "", "No root element found in xml"},
        ErrorCase{"OnlyDeclarationAndComment", "<?xml version=\"1.0\"?>\r\n<!-- none -->",
                  "No root element found in xml"},
        ErrorCase{"OnlyText", "IssueCard", "No root element found in xml"},
        ErrorCase{"NoName", "<R><></R>", "Missing element name"},
        ErrorCase{"OnlySlash", "< />", "Missing element name"},
        ErrorCase{"NoCloseTag", "<R><A>1</A>", "Missing close tag in element R"},
        ErrorCase{"TextToTheEnd", "<R>text", "Missing close tag in element R"},
        ErrorCase{"CloseTagInsideComment", "<R><!-- </R> -->", "Missing close tag in element R"},
        ErrorCase{"NothingAfterOpen", "<R>1< \r\n", "Missing data after \"<\" in element R"},
        ErrorCase{"CloseTagCut", "<R></R", "Missing \">\" in close tag of element R"},
        ErrorCase{"CloseTagQuoteOpen", "<R></R '>", "Missing \">\" in close tag of element R"},
        ErrorCase{"WrongCloseTag", "<R><A>1</B></R>", "Incorrect close tag in element A"},
        ErrorCase{"GbkName", "<\xB7\xA2></x>", "Incorrect close tag in element \xB7\xA2"}),
    [](const auto& info) { return info.param.name; });

TEST(XmlDocument, NewDocumentHoldsDeclarationAndNamelessElement) {
  TNativeXml document;
  // A fresh document already has two root nodes: an xml declaration and a nameless element, which
  // RootElement returns. LoadText replaces both.
  ASSERT_EQ(document.RootNodes().size(), 2u);
  const TXmlNode& declaration = *document.RootNodes()[0];
  EXPECT_EQ(declaration.Kind(), TXmlNodeKind::Declaration);
  EXPECT_EQ(declaration.Name(), "xml");
  EXPECT_EQ(declaration.AttributeText("version"), "1.0");
  EXPECT_EQ(declaration.AttributeText("encoding"), "windows-1252");
  EXPECT_EQ(declaration.Document(), &document);
  ASSERT_EQ(document.RootElement(), document.RootNodes()[1]);
  EXPECT_EQ(document.RootElement()->Name(), "");

  document.LoadText("<R/>");
  EXPECT_EQ(Outline(document), "el R");
}

TEST(XmlDocument, LoadsAgainReplacingTheContent) {
  TNativeXml document;
  document.LoadText("<A><B>1</B></A>");
  document.LoadText("<!--c--><C>2</C>");
  EXPECT_EQ(Outline(document), "comment Comment=c | el C=2");
  EXPECT_EQ(document.RootElement()->Document(), &document);

  // The new text may be a view into the text being replaced.
  document.LoadText("<!--<D>4</D>--><R/>");
  // The comment's value, <D>4</D>, is a view into the content this call replaces, so LoadText must
  // be done reading its argument before the old content goes.
  document.LoadText(document.RootNodes()[0]->Value());
  EXPECT_EQ(Outline(document), "el D=4");
}

// The door-lock issue request as the front office sends it, read the way the handler reads it.
TEST(XmlDocument, ReadsAnIssueRequestByPosition) {
  TNativeXml document;
  document.LoadText(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<Request type=\" IssueCard \">\r\n"
      "  <RequestID>77</RequestID>\r\n"
      "  <RegisterId>R&amp;1</RegisterId>\r\n"
      "  <Building>00</Building>\r\n"
      "  <Floor>01</Floor>\r\n"
      "  <Room>101</Room>\r\n"
      "  <GuestName>\xD5\xC5\xC8\xFD</GuestName>\r\n"
      "  <CheckInDate>2024-05-01</CheckInDate>\r\n"
      "  <CheckInTime>14:30:00</CheckInTime>\r\n"
      "  <CheckOutDate>2024-05-03</CheckOutDate>\r\n"
      "  <CheckOutTime>12:00:00</CheckOutTime>\r\n"
      "  <CopyCard>0</CopyCard>\r\n"
      "  <KeepConnection>True</KeepConnection>\r\n"
      "</Request>\r\n");
  const TXmlNode* root = document.RootElement();
  ASSERT_NE(root, nullptr);
  // Blanks inside the quotes are kept in the attribute's value.
  EXPECT_EQ(root->AttributeText("type"), " IssueCard ");
  // The blanks and CR LF between children make no nodes, so the twelve fields sit at positions 0
  // to 11.
  ASSERT_EQ(root->ChildCount(), 12);
  const char* expected[] = {"77", "R&1", "00", "01", "101", "\xD5\xC5\xC8\xFD",
                            "2024-05-01", "14:30:00", "2024-05-03", "12:00:00", "0", "True"};
  // TextValue decodes entities, so R&amp;1 reads as R&1, while GBK bytes come through unchanged.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(root->ChildAt(i)->TextValue(), expected[i]) << i;
  EXPECT_EQ(root->ChildAt(10)->IntegerValue(), 0);
  // Positions outside 0 to ChildCount - 1 give null.
  EXPECT_EQ(root->ChildAt(-1), nullptr);
  EXPECT_EQ(root->ChildAt(12), nullptr);
}

// Short elements need more node storage than the text's size foretells, so the nodes and
// their tables spread over several allocations.
TEST(XmlDocument, ReadsNodesBeyondTheFirstAllocation) {
  // Each a element has an attribute, a b child and the text t&amp; after it. That makes 15001
  // nodes counting R, and every one must keep its parent and document links wherever it was
  // stored.
  constexpr int kCount = 5000;
  std::string text = "<R>";
  for (int i = 0; i < kCount; ++i) {
    std::string number = std::to_string(i);
    text += "<a k='" + number + "'><b>" + number + "</b>t&amp;</a>";
  }
  TNativeXml document;
  document.LoadText(text + "</R>");
  const TXmlNode* root = document.RootElement();
  ASSERT_EQ(root->ChildCount(), kCount);
  for (int i = 0; i < kCount; ++i) {
    const TXmlNode* a = root->ChildAt(i);
    ASSERT_EQ(a->Parent(), root);
    ASSERT_EQ(a->Document(), &document);
    ASSERT_EQ(a->AttributeText("k"), std::to_string(i));
    ASSERT_EQ(a->ChildCount(), 2) << i;
    ASSERT_EQ(a->ChildAt(0)->IntegerValue(), i);
    ASSERT_EQ(a->ChildAt(0)->Parent(), a);
    ASSERT_EQ(a->ChildAt(1)->Kind(), TXmlNodeKind::CharacterData);
    ASSERT_EQ(a->ChildAt(1)->TextValue(), "t&");
  }
}

// One tag whose entries, some joined across blanks, outgrow the first allocation part way.
TEST(XmlDocument, ReadsATagBeyondTheFirstAllocation) {
  // Every tenth entry has blanks around its equals sign, so " n0 = '0'" is stored joined as
  // n0='0'. The other 2700 entries are bare names.
  std::string text = "<R";
  std::vector<std::string> entries;
  for (int i = 0; i < 3000; ++i) {
    if (i % 10 == 0) {
      text += " n" + std::to_string(i) + " = '" + std::to_string(i) + "'";
      entries.push_back("n" + std::to_string(i) + "='" + std::to_string(i) + "'");
    } else {
      text += " w";
      entries.push_back("w");
    }
  }
  TNativeXml document;
  document.LoadText(text + " />");
  const TXmlNode* root = document.RootElement();
  ASSERT_EQ(root->Name(), "R");
  EXPECT_EQ(root->ChildCount(), 0);
  ASSERT_EQ(root->Attributes().size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) ASSERT_EQ(root->Attributes()[i], entries[i]) << i;
  // Names match in any case, so N2990 finds n2990, which has a value because 2990 is a multiple of
  // ten.
  EXPECT_EQ(root->AttributeText("N2990"), "2990");
}

// Comments before a declaration fill the first allocation step by step, so that for some
// count joining the declaration's words into its value is what takes a new allocation; the
// nodes after it must still find room.
TEST(XmlDocument, JoinsADeclarationAtTheEdgeOfAnAllocation) {
  const std::string first(100, 'x'), second(100, 'y');
  // Each pass adds one more empty comment to the internal subset, pushing the ELEMENT declaration
  // further on. For every count, its three words must come back joined with CR LF.
  for (int comments = 0; comments < 40; ++comments) {
    std::string text = "<!DOCTYPE R [";
    for (int i = 0; i < comments; ++i) text += "<!---->";
    text += "<!ELEMENT n " + first + " " + second + " z>]><R>";
    for (int i = 0; i < 20; ++i) text += "<a>" + std::to_string(i) + "</a>";
    TNativeXml document;
    document.LoadText(text + "</R>");
    ASSERT_EQ(document.RootNodes().size(), 2u);
    const TXmlNode& type = *document.RootNodes()[0];
    // The document type holds the comments plus the ELEMENT declaration.
    ASSERT_EQ(type.ChildCount(), comments + 1);
    EXPECT_EQ(type.ChildAt(comments)->Value(), first + "\r\n" + second + "\r\nz") << comments;
    const TXmlNode* root = document.RootElement();
    ASSERT_EQ(root->ChildCount(), 20);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(root->ChildAt(i)->IntegerValue(), i) << comments;
  }
}

TEST(XmlDocument, LoadsAgainAfterAFailureAndFromTextItMade) {
  TNativeXml document;
  // A failed load leaves no root nodes at all.
  EXPECT_THROW(document.LoadText("<R>"), XmlParseError);
  EXPECT_TRUE(document.RootNodes().empty());
  // The entry is joined across the blanks, so it is text the document made, not a slice.
  document.LoadText("<X a = \"<R b = '1'>v</R>\"/>");
  ASSERT_EQ(document.RootElement()->Attributes().size(), 1u);
  // The whole entry a="<R b = '1'>v</R>" is loaded. The text outside the R element is stray root
  // text and is dropped, and R's own entry is joined to b='1'.
  document.LoadText(document.RootElement()->Attributes()[0]);
  EXPECT_EQ(Outline(document), "el R=v[b='1']");
}

TEST(XmlDocument, DeepNestingNeedsNoStack) {
  // Two hundred thousand levels. The walk below goes down through single children in a loop, and
  // Outline, which recurses, is not used.
  constexpr int kDepth = 200000;
  std::string open, close;
  for (int i = 0; i < kDepth; ++i) {
    open += "<a>";
    close += "</a>";
  }
  TNativeXml document;
  document.LoadText(open + "x" + close);
  const TXmlNode* node = document.RootElement();
  int depth = 1;
  // depth starts at 1 for the root and counts each step down. The innermost a has no child and
  // holds x as its value.
  for (; node->ChildCount() == 1; node = node->ChildAt(0)) ++depth;
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(node->Value(), "x");

  try {
    // Only the open tags are given, so the error names a, the innermost unclosed element.
    document.LoadText(open);
    ADD_FAILURE() << "loaded";
  } catch (const XmlParseError& error) {
    EXPECT_STREQ(error.what(), "Missing close tag in element a");
  }
}

struct AttributeCase {
  const char* name;
  std::string tag;
  std::string lookup;
  std::string expected;
};
void PrintTo(const AttributeCase& c, std::ostream* out) { *out << c.name; }


class XmlAttribute : public testing::TestWithParam<AttributeCase> {};

// AttributeText decodes the value it finds.
TEST_P(XmlAttribute, GivesTheDecodedValue) {
  TNativeXml document;
  document.LoadText(GetParam().tag);
  EXPECT_EQ(document.RootElement()->AttributeText(GetParam().lookup), GetParam().expected);
}

// Values may use either quote or none, and names match in any case. A doubled quote inside stands
// for one quote, and the first of two equal names wins. A name that only starts with the one asked
// for does not match. A bare name and a missing name both give an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlAttribute,
    testing::Values(
        AttributeCase{"DoubleQuotes", "<R type=\"IssueCard\"/>", "type", "IssueCard"},
        AttributeCase{"Apostrophes", "<R type='IssueCard'/>", "type", "IssueCard"},
        AttributeCase{"NoQuotes", "<R type=IssueCard/>", "type", "IssueCard"},
        AttributeCase{"NameInOtherCase", "<R TYPE=\"IssueCard\"/>", "Type", "IssueCard"},
        AttributeCase{"BlanksAroundEquals", "<R type = 'Issue Card' />", "type", "Issue Card"},
        AttributeCase{"BlanksInsideKept", "<R type=\" ReadCard \"/>", "type", " ReadCard "},
        AttributeCase{"Entities", "<R type=\"a&amp;b&#65;&#x42;\"/>", "type", "a&bAB"},
        AttributeCase{"DoubledQuote", "<R type=\"say \"\"hi\"\"\"/>", "type", "say \"hi\""},
        AttributeCase{"OtherQuoteInside", "<R type=\"it's\"/>", "type", "it's"},
        AttributeCase{"FirstOfTwo", "<R type=\"1\" type=\"2\"/>", "type", "1"},
        AttributeCase{"SecondAttribute", "<R id=\"1\" type=\"2\"/>", "type", "2"},
        AttributeCase{"NamePrefixIsNotAMatch", "<R types=\"x\"/>", "type", ""},
        AttributeCase{"NoValue", "<R type/>", "type", ""},
        AttributeCase{"NoAttributes", "<R/>", "type", ""}),
    [](const auto& info) { return info.param.name; });

struct DecodeCase {
  const char* name;
  std::string raw;
  std::string decoded;
};
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }


class XmlDecode : public testing::TestWithParam<DecodeCase> {};

// TextValue of the single A element decodes its raw value.
TEST_P(XmlDecode, TextValue) {
  TNativeXml document;
  document.LoadText("<A>" + GetParam().raw + "</A>");
  EXPECT_EQ(document.RootElement()->TextValue(), GetParam().decoded);
}

// Only the five named entities in lower case are decoded, and each only once. Numeric ones,
// decimal or hex with x or X, become one byte for values 0 to 254; &#0; becomes a NUL inside the
// string. Values of 255 and above, non-numbers and pieces with no semicolon stay as written.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlDecode,
    testing::Values(
        DecodeCase{"Plain", "\xB7\xA2\xBF\xA8 101", "\xB7\xA2\xBF\xA8 101"},
        DecodeCase{"Named", "&amp;&lt;&gt;&apos;&quot;", "&<>'\""},
        DecodeCase{"DecodedOnce", "&amp;amp;", "&amp;"},
        DecodeCase{"NamesAreCaseSensitive", "&AMP;&nbsp;", "&AMP;&nbsp;"},
        DecodeCase{"Decimal", "&#65;&#254;", "A\xFE"},
        DecodeCase{"Hexadecimal", "&#x41;&#X4a;", "AJ"},
        DecodeCase{"ZeroIsACharacter", "a&#0;b", std::string("a\0b", 3)},
        DecodeCase{"255AndAboveStay", "&#255;&#xFF;&#99999999999;", "&#255;&#xFF;&#99999999999;"},
        DecodeCase{"NotNumbersStay", "&#;&#x;&#-1;&#1a;", "&#;&#x;&#-1;&#1a;"},
        DecodeCase{"NoSemicolon", "a & b &amp c", "a & b &amp c"},
        DecodeCase{"UnknownPieceStays", "a & b;&lt;", "a & b;<"}),
    [](const auto& info) { return info.param.name; });

struct IntegerCase {
  const char* name;
  std::string value;
  std::optional<int32_t> number;  // nullopt: not a whole number
};
void PrintTo(const IntegerCase& c, std::ostream* out) { *out << c.name; }


class XmlInteger : public testing::TestWithParam<IntegerCase> {};

// A convertible value must give the same number both ways. Otherwise IntegerValueOr returns the
// default -1 and IntegerValue throws XmlConvertError quoting the raw text.
TEST_P(XmlInteger, ConvertsOrFails) {
  TNativeXml document;
  document.LoadText("<A>" + GetParam().value + "</A>");
  const TXmlNode& node = *document.RootElement();
  if (GetParam().number) {
    EXPECT_EQ(node.IntegerValue(), *GetParam().number);
    EXPECT_EQ(node.IntegerValueOr(-1), *GetParam().number);
  } else {
    EXPECT_EQ(node.IntegerValueOr(-1), -1);
    try {
      node.IntegerValue();
      ADD_FAILURE() << "converted";
    } catch (const XmlConvertError& error) {
      EXPECT_EQ(std::string(error.what()), "'" + GetParam().value + "' is not a valid integer value");
    }
  }
}

// Accepted: leading spaces, an optional sign, then $, x or X for hex, within the 32-bit signed
// range, where $7FFFFFFF is the top. Refused: trailing or surrounding blanks, a leading tab, 0x,
// fractions, a lone sign or prefix, and out-of-range values. Encoded text is refused too, because
// conversion works on the raw value, where &#49; is not 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlInteger,
    testing::Values(
        IntegerCase{"Decimal", "123", 123},
        IntegerCase{"Signs", "-45", -45},
        IntegerCase{"Plus", "+7", 7},
        IntegerCase{"LeadingSpaces", "  42", 42},
        IntegerCase{"LeadingZeros", "0001", 1},
        IntegerCase{"Dollar", "$1F", 31},
        IntegerCase{"LowerX", "x1f", 31},
        IntegerCase{"UpperX", "X10", 16},
        IntegerCase{"NegativeHex", "-$10", -16},
        IntegerCase{"Largest", "2147483647", 2147483647},
        IntegerCase{"Smallest", "-2147483648", INT32_MIN},
        IntegerCase{"LargestHex", "$7FFFFFFF", 2147483647},
        IntegerCase{"Empty", "", std::nullopt},
        IntegerCase{"TrailingBlank", "42 ", std::nullopt},
        IntegerCase{"BlanksAround", " 12 ", std::nullopt},
        IntegerCase{"LeadingTab", "\t1", std::nullopt},
        IntegerCase{"TooLarge", "2147483648", std::nullopt},
        IntegerCase{"TooSmall", "-2147483649", std::nullopt},
        IntegerCase{"HexTooLarge", "$80000000", std::nullopt},
        IntegerCase{"ManyDigits", "99999999999999999999", std::nullopt},
        IntegerCase{"ZeroXPrefix", "0x10", std::nullopt},
        IntegerCase{"Fraction", "1.5", std::nullopt},
        IntegerCase{"SignOnly", "-", std::nullopt},
        IntegerCase{"PrefixOnly", "$", std::nullopt},
        IntegerCase{"Encoded", "&#49;", std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
