/*
 * Tests the log file writer. Each entry is a 20-character "YYYY-MM-DD hh:mm:ss " stamp, then the
 * text as given, then CRLF. Writing is gated by the Enabled callback, and the file is created only
 * on the first write, closed to others and to group writing. A write to a missing folder fails
 * without an error, and concurrent writers produce whole entries that never mix. The daily name
 * helper must yield an eight-digit date plus ".LOG" under the given folder.
 */
#include "host/log_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <thread>
#include <vector>

#include "tests/file_text.h"
#include "tests/test_folder.h"

namespace {

// Nineteen characters of date and time plus the following blank, 20 in all, which the offsets
// below rely on.
const std::regex kStamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )");

TEST(LogFile, WritesStampTextAndCrLf) {
  TestFolder folder;
  TLogFile log(folder.File("20261206.LOG"));
  log.Enabled = [] { return true; };
  EXPECT_FALSE(std::filesystem::exists(log.FileName));  // creation touches nothing
  log.WriteLine("\xCA\xD5\xB5\xBD\xCF\xFB\xCF\xA2: \r\n<a/>");
  log.WriteLine("");
  std::string content = ReadFileText(log.FileName);
  // The first entry is a 20-character stamp plus 18 bytes: 16 of text, including its embedded
  // CRLF, and 2 for the closing CRLF. The empty entry is another stamp plus 2.
  ASSERT_EQ(content.size(), 20 + 18 + 20 + 2);
  EXPECT_TRUE(std::regex_match(content.substr(0, 20), kStamp));
  EXPECT_EQ(content.substr(20, 18), "\xCA\xD5\xB5\xBD\xCF\xFB\xCF\xA2: \r\n<a/>\r\n");
  EXPECT_TRUE(std::regex_match(content.substr(38, 20), kStamp));
  EXPECT_EQ(content.substr(58), "\r\n");
}

TEST(LogFile, GuestDataIsNotReadableByOthers) {
  TestFolder folder;
  TLogFile log(folder.File("x.LOG"));
  log.Enabled = [] { return true; };
  // The umask is cleared so that any restriction observed comes from the writer itself, and it is
  // restored straight after the write.
  mode_t previous = ::umask(0);
  log.WriteLine("guest");
  ::umask(previous);
  auto permissions = std::filesystem::status(log.FileName).permissions();
  EXPECT_EQ(permissions & std::filesystem::perms::others_all, std::filesystem::perms::none);
  EXPECT_EQ(permissions & std::filesystem::perms::group_write, std::filesystem::perms::none);
}

TEST(LogFile, SwitchedOffWritesNothing) {
  TestFolder folder;
  TLogFile log(folder.File("x.LOG"));
  log.Enabled = [] { return false; };
  log.WriteLine("a");
  EXPECT_FALSE(std::filesystem::exists(log.FileName));
}

TEST(LogFile, DeletedFileIsCreatedAgainAndMissingFolderIsSilent) {
  TestFolder folder;
  TLogFile log(folder.File("x.LOG"));
  log.Enabled = [] { return true; };
  log.WriteLine("first");
  std::filesystem::remove(log.FileName);
  log.WriteLine("second");
  // substr(20) skips the stamp. Only the second entry is present, so the removed file was created
  // again rather than the write being dropped.
  EXPECT_EQ(ReadFileText(log.FileName).substr(20), "second\r\n");

  TLogFile lost(folder.File("missing/x.LOG"));
  lost.Enabled = [] { return true; };
  lost.WriteLine("nowhere");  // no error reaches the caller
  EXPECT_FALSE(std::filesystem::exists(lost.FileName));
}

TEST(LogFile, ConcurrentWritersLoseNoEntryAndNeverInterleave) {
  TestFolder folder;
  TLogFile log(folder.File("x.LOG"));
  log.Enabled = [] { return true; };
  constexpr int kThreads = 8, kEntries = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread writes a body with its own letter and length, e.g. thread 2 writes 120 'c's,
      // so the reader can tell which thread wrote an entry and how long it must be.
      std::string body(100 + t * 10, static_cast<char>('a' + t));
      for (int i = 0; i < kEntries; ++i) log.WriteLine(body + "\r\nsecond line " + body);
    });
  for (auto& th : threads) th.join();

  std::string content = ReadFileText(log.FileName);
  std::vector<int> counts(kThreads);
  size_t pos = 0;
  // Walks the file one entry at a time; any interleaving would break a stamp match or the exact
  // body comparison.
  while (pos < content.size()) {
    ASSERT_TRUE(std::regex_match(content.substr(pos, 20), kStamp));
    char letter = content[pos + 20];
    int t = letter - 'a';
    ASSERT_TRUE(t >= 0 && t < kThreads);
    std::string body(100 + t * 10, letter);
    std::string expected = body + "\r\nsecond line " + body + "\r\n";
    ASSERT_EQ(content.substr(pos + 20, expected.size()), expected);
    ++counts[t];
    pos += 20 + expected.size();
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(counts[t], kEntries);
}

TEST(LogFile, DailyNameIsTheStartDate) {
  std::string name = DailyLogFileName("/opt/x/");
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(/opt/x/\d{8}\.LOG)"))) << name;
}

}  // namespace
