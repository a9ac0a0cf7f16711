#include "t5557encoder/emulated_reader.h"

#include <gtest/gtest.h>

#include "tests/test_folder.h"

namespace t5557 {
namespace {

constexpr Block kIdentifier = {0xDE, 0xAD, 0xBE, 0xEF};
constexpr Block kPassword = {0x11, 0x22, 0x33, 0x44};

std::array<uint8_t, 28> Pattern(uint8_t first) {
  std::array<uint8_t, 28> bytes;
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

TEST(EmulatedReader, ReadsIdentifierAndBlocks) {
  TestFolder folder;
  EmulatedReader reader(folder.Path());
  std::array<uint8_t, 8> head{};
  std::array<uint8_t, 28> blocks{};
  EXPECT_EQ(reader.ReadCard(head, 1), 0) << "no card yet";

  reader.PlaceBlankCard(kIdentifier, true, kPassword);
  ASSERT_EQ(reader.ReadCard(head, 1), 1);
  EXPECT_EQ((Block{head[4], head[5], head[6], head[7]}), kIdentifier);
  EXPECT_EQ((Block{head[0], head[1], head[2], head[3]}), kConfigurationPassword);
  ASSERT_EQ(reader.ReadCard(blocks, 0), 1);
  EXPECT_EQ((Block{blocks[24], blocks[25], blocks[26], blocks[27]}), kPassword);
  EXPECT_EQ(reader.ReadCard(blocks, 2), 0);
}

TEST(EmulatedReader, WritesFollowThePasswordRules) {
  TestFolder folder;
  EmulatedReader reader(folder.Path());
  auto data = Pattern(0x40);
  struct Case {
    const char* what;
    bool passwordMode;
    std::optional<Block> password;  // nothing: plain write
    bool written;
  } cases[] = {
      {"plain write, plain card", false, std::nullopt, true},
      {"password write, plain card", false, Block{9, 9, 9, 9}, true},
      {"plain write, password card", true, std::nullopt, false},
      {"right password", true, kPassword, true},
      {"wrong password", true, Block{0x11, 0x22, 0x33, 0x45}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reader.PlaceBlankCard(kIdentifier, c.passwordMode, kPassword);
    auto before = reader.Card();
    int result = c.password ? reader.WriteBlocksWithPassword(data, 1, 7, *c.password)
                            : reader.WriteBlocks(data, 1, 7);
    EXPECT_EQ(result, c.written ? 1 : 0);
    auto after = reader.Card();
    ASSERT_TRUE(after.has_value());
    if (!c.written) {
      EXPECT_EQ(after, before);
      continue;
    }
    EXPECT_EQ(after->blocks[0], before->blocks[0]);
    std::array<uint8_t, 28> read{};
    ASSERT_EQ(reader.ReadCard(read, 0), 1);
    EXPECT_EQ(read, data);
  }
}

TEST(EmulatedReader, BlockZeroIsNeverWrittenAndWritingBlockSevenChangesThePassword) {
  TestFolder folder;
  EmulatedReader reader(folder.Path());
  reader.PlaceBlankCard(kIdentifier, true, kPassword);
  auto data = Pattern(0x10);
  EXPECT_EQ(reader.WriteBlocksWithPassword(data, 0, 1, kPassword), 0);
  EXPECT_EQ(reader.WriteBlocksWithPassword(data, 2, 7, kPassword), 0) << "past block 7";
  ASSERT_EQ(reader.WriteBlocksWithPassword(data, 7, 1, kPassword), 1);
  Block new_password = {0x10, 0x11, 0x12, 0x13};
  EXPECT_EQ(reader.Card()->blocks[7], new_password);
  EXPECT_EQ(reader.WriteBlocksWithPassword(data, 1, 1, kPassword), 0);
  EXPECT_EQ(reader.WriteBlocksWithPassword(data, 1, 1, new_password), 1);
}

TEST(EmulatedReader, StateIsSharedThroughTheFolder) {
  TestFolder folder;
  EmulatedReader tool(folder.Path());
  EmulatedReader library(folder.Path());
  tool.PlaceBlankCard(kIdentifier, false);
  EXPECT_EQ(library.WriteBlocks(Pattern(1), 1, 7), 1);
  EXPECT_EQ(tool.Card()->blocks[1], (Block{1, 2, 3, 4}));

  library.Beep(3);
  library.Beep(12);
  library.Beep(3);
  EXPECT_EQ(tool.ToneCount(3), 2);
  EXPECT_EQ(tool.ToneCount(12), 1);

  tool.InjectFailure("WriteBlocks", -17);
  EXPECT_EQ(library.WriteBlocks(Pattern(9), 1, 7), -17);
  EXPECT_EQ(tool.Card()->blocks[1], (Block{1, 2, 3, 4})) << "the failed write wrote nothing";
  tool.RemoveCard();
  EXPECT_FALSE(library.Card().has_value());
}

TEST(EmulatedReader, AnswersOnItsPortAndGivesItsVersion) {
  TestFolder folder;
  EmulatedReader reader(folder.Path());
  EXPECT_EQ(reader.OpenPort(kDefaultReaderPort), 1);
  EXPECT_EQ(reader.OpenPort(kDefaultReaderPort), 1);
  EXPECT_EQ(reader.OpenPort(4), 0);
  reader.SetPort(4);
  EXPECT_EQ(reader.OpenPort(4), 1);
  EXPECT_EQ(reader.OpenPort(kDefaultReaderPort), 0);

  std::array<char, 30> version{};
  ASSERT_EQ(reader.ReadVersion(version), 1);
  EXPECT_GT(std::string(version.data()).size(), 0u);
}

}  // namespace
}  // namespace t5557
