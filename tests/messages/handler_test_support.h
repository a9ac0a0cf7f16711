#pragma once
// What the handler tests share: a connection that keeps the bytes written to it, and a fixture
// with the process-wide log in a fresh folder whose entries can be read back as UTF-8.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "host/info_memo.h"
#include "host/process_objects.h"
#include "host/tcp_server.h"
#include "platform/codepage.h"
#include "platform/utf8.h"
#include "tests/file_text.h"
#include "tests/log_entries.h"
#include "tests/test_folder.h"

class FakeConnection : public TConnection {
 public:
  void Write(std::string_view bytes) override {
    if (Fails) throw std::system_error(EPIPE, std::generic_category(), "peer is gone");
    Bytes.append(bytes);
  }

  bool Fails = false;
  std::string Bytes;
};

class NullMemo : public TInfoMemo {
 public:
  void AddLine(std::u16string_view) override { ++Lines; }
  int Lines = 0;
};

// The reply as it goes on the wire: the document's UTF-8 and one NUL.
inline std::string Wire(const std::string& utf8Document) { return utf8Document + '\0'; }

class HandlerTest : public testing::Test {
 protected:
  HandlerTest() : log_(folder_.File("x.LOG")) {
    log_.Enabled = [] { return true; };
    LogFile = &log_;
  }
  ~HandlerTest() override {
    LogFile = nullptr;
    EXPECT_EQ(memo.Lines, 0) << "handlers never write to the memo";
  }

  // The log's entries (see LogEntries); reading them starts the log afresh.
  std::vector<std::string> TakeLog() {
    std::vector<std::string> entries = LogEntries(ReadFileText(log_.FileName));
    std::filesystem::remove(log_.FileName);
    return entries;
  }

  NullMemo memo;

 private:
  TestFolder folder_;
  TLogFile log_;
};

// A request's text as the listener hands it over, from the test's UTF-8.
inline std::u16string Request(std::string_view utf8) {
  return Utf8ToUtf16(utf8);
}
