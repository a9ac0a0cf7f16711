/*
 * Loads the test encoder library at run time and calls one of its functions found by name. It also
 * checks that a missing symbol or a missing file yields null or no value, with a reason that names
 * it.
 */
#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include <string>

#include "t5557encoder/t5557encoder.h"

namespace platform {
namespace {

TEST(DynamicLibrary, LoadsALibraryAndTakesItsFunctionsByName) {
  std::string reason;
  auto library = DynamicLibrary::Load(T5557_LIBRARY_PATH, reason);
  ASSERT_TRUE(library.has_value()) << reason;
  // The pointer type is taken from the header's declaration, so the call is checked against it.
  auto* failure = library->Get<decltype(T5557_BeepFailure)>("T5557_BeepFailure", reason);
  ASSERT_NE(failure, nullptr) << reason;
  EXPECT_EQ(failure(), T5557_ERR_ACCESS);

  EXPECT_EQ(library->Get<void()>("T5557_NoSuchFunction", reason), nullptr);
  // The reason names the missing symbol.
  EXPECT_NE(reason.find("T5557_NoSuchFunction"), std::string::npos) << reason;
}

TEST(DynamicLibrary, AMissingLibraryGivesTheLoadersReason) {
  std::string reason;
  EXPECT_FALSE(DynamicLibrary::Load("/nonexistent/libnothing.so", reason).has_value());
  EXPECT_NE(reason.find("libnothing.so"), std::string::npos) << reason;
}

}  // namespace
}  // namespace platform
