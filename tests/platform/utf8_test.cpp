/*
 * Tests Utf8ToUtf16 and Utf16ToUtf8. Decoding gives the whole text or, on any malformed input, an
 * empty string, so empty input and rejected input both give u"". The cases cover each sequence
 * length, cut sequences, stray and wrong continuation bytes, overlong forms, encoded surrogates,
 * code points past U+10FFFF and text in another encoding. Every BMP character is round-tripped,
 * and encoding is checked by length, including lone surrogates.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::u16string expected;  // empty: the text is rejected
};

class Utf8Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decode, GivesTheTextOrNothing) {
  EXPECT_EQ(Utf8ToUtf16(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decode,
    testing::Values(
        DecodeCase{"Empty", "", u""},
        DecodeCase{"Ascii", "<a>1</a>\r\n", u"<a>1</a>\r\n"},
        DecodeCase{"TwoBytes", "\xC3\xA9", u"\u00E9"},
        DecodeCase{"ThreeBytes", "\xE5\x8F\x91\xE5\x8D\xA1", u"发卡"},
        DecodeCase{"FourBytesAsSurrogatePair", "a\xF0\x9F\x98\x80z", u"a\U0001F600z"},
        DecodeCase{"HighestCodePoint", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        DecodeCase{"CutTwoByte", "ab\xC3", u""},
        DecodeCase{"CutThreeByte", "\xE5\x8F", u""},
        DecodeCase{"CutFourByte", "\xF0\x9F\x98", u""},
        DecodeCase{"StrayContinuation", "a\x80z", u""},
        DecodeCase{"BadSecondByte", "\xC3\x41", u""},
        DecodeCase{"OverlongNul", "a\xC0\x80z", u""},
        DecodeCase{"OverlongThreeByte", "\xE0\x80\xAF", u""},
        DecodeCase{"OverlongFourByte", "\xF0\x8F\xBF\xBF", u""},
        DecodeCase{"EncodedSurrogate", "\xED\xA0\x80", u""},
        DecodeCase{"BeyondUnicode", "\xF4\x90\x80\x80", u""},
        DecodeCase{"InvalidLead", "\xFF", u""},
        DecodeCase{"GbkText", "\xB7\xA2\xBF\xA8", u""},
        DecodeCase{"BadByteAtEndOfLongText", std::string(1000, 'x') + "\xE5", u""}),
    [](const auto& info) { return info.param.name; });

// Surrogates are skipped because alone they encode to three bytes that the decoder rejects (as in
// EncodedSurrogate), so they could not round-trip.
TEST(Utf8, EveryBmpCharacterRoundTrips) {
  for (char32_t c = 1; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::u16string text(1, static_cast<char16_t>(c));
    ASSERT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text) << std::hex << static_cast<uint32_t>(c);
  }
}

TEST(Utf8, EncodesByLength) {
  EXPECT_EQ(Utf16ToUtf8(u""), "");
  EXPECT_EQ(Utf16ToUtf8(u"A\u00E9\u53D1"), "A\xC3\xA9\xE5\x8F\x91");
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  // A lone surrogate is encoded on its own, as three bytes.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xED\xA0\x80");
  // A low surrogate first is not joined to what follows: it takes its own three bytes and 'a'
  // stays one byte.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xDC00), u'a'}), "\xED\xB0\x80" "a");
}

}  // namespace
