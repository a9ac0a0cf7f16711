#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace platform {
namespace {

TEST(Process, ExecutablePathNamesThisProgram) {
  std::filesystem::path path = ExecutablePath();
  EXPECT_TRUE(path.is_absolute()) << path;
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
  EXPECT_EQ(path.stem(), "platform_tests") << path;
}

// As a starter sets a variable (on Windows an empty value removes it).
void SetByTheStarter(const char* name, const char* value) {
#if defined(_WIN32)
  ::_putenv_s(name, value);
#else
  ::setenv(name, value, 1);
#endif
}

// An empty value counts as none, as the libraries that read these variables take it.
TEST(Process, AnEnvironmentValueSetByTheStarterWins) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: not set
    const char* expected;
  };
  const Case cases[] = {
      {"NORVIK_PROCESS_TEST_UNSET", nullptr, "chosen here"},
      {"NORVIK_PROCESS_TEST_SET", "chosen by the starter", "chosen by the starter"},
      {"NORVIK_PROCESS_TEST_EMPTY", "", "chosen here"},
  };
  for (const Case& c : cases) {
    if (c.before != nullptr) SetByTheStarter(c.name, c.before);
    SetEnvironmentDefault(c.name, "chosen here");
    const char* value = std::getenv(c.name);
    ASSERT_NE(value, nullptr) << c.name;
    EXPECT_EQ(std::string(value), c.expected) << c.name;
  }
}

// The signal is sent to the whole process: caught, it no longer ends it and wakes the wait.
TEST(Process, AStopSignalEndsTheWaitInsteadOfTheProcess) {
#if defined(_WIN32)
  GTEST_SKIP() << "a console event reaches every program on the console, the test runner too; "
                  "scripts/windows-core-check.sh stops the real program with one";
#else
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  for (int signal : {SIGTERM, SIGINT}) {
    CatchStopRequests();
    ASSERT_EQ(::kill(::getpid(), signal), 0);
    WaitForStopRequest();
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);  // the tests after this one get the signals back
#endif
}

}  // namespace
}  // namespace platform
