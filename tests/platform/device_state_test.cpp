/*
 * Checks that DeviceStateFolder keeps named byte files on disk where other instances can see them.
 * It also checks that injected failures are handed out per name in the given counts, and that its
 * Lock makes a read-modify-write whole across threads.
 */
#include "platform/device_state.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/test_folder.h"

namespace {

TEST(DeviceStateFolder, KeepsFilesAndSharesThemBetweenInstances) {
  TestFolder folder;
  // Two instances on the same folder show that the state lives in files, not in the object.
  platform::DeviceStateFolder a(folder.Path() / "reader");
  platform::DeviceStateFolder b(folder.Path() / "reader");
  EXPECT_FALSE(a.Read("card").has_value());
  // The explicit length 3 keeps the NUL and the 0xFF byte, so the value is binary-safe.
  a.Write("card", std::string("\0\x01\xFF", 3));
  EXPECT_EQ(b.Read("card"), std::string("\0\x01\xFF", 3));
  b.Remove("card");
  EXPECT_FALSE(a.Read("card").has_value());
}

TEST(DeviceStateFolder, InjectedFailuresAreTakenInTurn) {
  TestFolder folder;
  platform::DeviceStateFolder state(folder.Path());
  // Each name has its own count: ReadRom yields -2 twice, and MakeGuestCard, given no count,
  // yields -5 once.
  state.InjectFailure("ReadRom", -2, 2);
  state.InjectFailure("MakeGuestCard", -5);
  EXPECT_FALSE(state.TakeFailure("GetBeep").has_value());
  EXPECT_EQ(state.TakeFailure("ReadRom"), -2);
  EXPECT_EQ(state.TakeFailure("MakeGuestCard"), -5);
  EXPECT_EQ(state.TakeFailure("ReadRom"), -2);
  EXPECT_FALSE(state.TakeFailure("ReadRom").has_value());
  EXPECT_FALSE(state.TakeFailure("MakeGuestCard").has_value());

  state.InjectFailure("ReadRom", -3, 5);
  // ClearFailures drops counts that have not been taken yet.
  state.ClearFailures();
  EXPECT_FALSE(state.TakeFailure("ReadRom").has_value());
}

TEST(DeviceStateFolder, LockKeepsReadModifyWriteWhole) {
  TestFolder folder;
  platform::DeviceStateFolder state(folder.Path());
  state.Write("counter", "0");
  std::vector<std::thread> threads;
  // Four threads each add 1 fifty times, so the result is 200 only if no update is lost while Lock
  // is held.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        platform::DeviceStateFolder::Lock lock(state);
        int value = std::stoi(*state.Read("counter"));
        state.Write("counter", std::to_string(value + 1));
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(state.Read("counter"), "200");
}

}  // namespace
