/*
 * Checks the platform conversions between GBK bytes and UTF-8 or UTF-16 in both directions, and
 * how text that has no counterpart on the other side becomes '?'.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace {

TEST(Codepage, ConvertsChineseBothWays) {
  EXPECT_EQ(platform::Utf16ToGbk(u"发卡成功"), "\xB7\xA2\xBF\xA8\xB3\xC9\xB9\xA6");
  EXPECT_EQ(platform::GbkToUtf16("\xB7\xA2\xBF\xA8\xB3\xC9\xB9\xA6"), u"发卡成功");
  EXPECT_EQ(platform::Utf8ToGbk("收到消息: "), "\xCA\xD5\xB5\xBD\xCF\xFB\xCF\xA2: ");
  EXPECT_EQ(platform::GbkToUtf8("\xCA\xD5\xB5\xBD"), "收到");
}

TEST(Codepage, CharacterWithoutGbkFormBecomesOneQuestionMarkPerUnit) {
  EXPECT_EQ(platform::Utf16ToGbk(u"a\u0E01b"), "a?b");             // Thai
  // A character outside the BMP is two UTF-16 units, so it gives two question marks; a lone
  // surrogate gives one.
  EXPECT_EQ(platform::Utf16ToGbk(u"\U0001F600\u53D1"), "??\xB7\xA2");  // surrogate pair
  EXPECT_EQ(platform::Utf16ToGbk(std::u16string(1, char16_t(0xD800))), "?");
  // A four-byte UTF-8 character likewise turns into two question marks.
  EXPECT_EQ(platform::Utf8ToGbk("x\xF0\x9F\x98\x80y"), "x??y");
}

TEST(Codepage, InvalidGbkBytesBecomeQuestionMarks) {
  EXPECT_EQ(platform::GbkToUtf16("a\xFF" "b"), u"a?b");
  // A byte cut off at the end of the input becomes '?'.
  EXPECT_EQ(platform::GbkToUtf16("ab\xB7"), u"ab?");
}

TEST(Codepage, AsciiPassesUnchanged) {
  std::string all;
  for (int c = 0; c < 0x80; ++c) all.push_back(static_cast<char>(c));
  // Round-trips all 128 ASCII codes, NUL included.
  EXPECT_EQ(platform::Utf16ToGbk(platform::GbkToUtf16(all)), all);
}

}  // namespace
