// The names the program gives this computer and its account.
#include "platform/program.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <string>

#include "support/environment.h"

namespace vk {
namespace {

// The workstation stored with every report is the computer's own name, also on a domain, where
// the account's domain is the same for every desk.
TEST(ComputerName, IsTheComputersOwnNameNotTheAccountsDomain) {
  test::SetEnvironment("USERDOMAIN", "VKDOMAIN");
#ifdef _WIN32
  wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(buffer, &size));
  const std::wstring wide(buffer, size);
  const std::string expected(wide.begin(), wide.end());  // computer names are ASCII
  EXPECT_EQ(platform::UserDomain(), "VKDOMAIN");
#else
  char buffer[256] = {};
  ASSERT_EQ(gethostname(buffer, sizeof buffer - 1), 0);
  const std::string expected = buffer;
  EXPECT_EQ(platform::UserDomain(), expected);
#endif
  EXPECT_EQ(platform::ComputerName(), expected);
  EXPECT_NE(platform::ComputerName(), "VKDOMAIN");
}

}  // namespace
}  // namespace vk
