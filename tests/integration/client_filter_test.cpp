// The list of allowed client addresses as the operator writes it in the integration window.

#include "integration/client_filter.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vk::test {
namespace {

// Each row parses its list afresh and asks about one host, so rows are independent; blank lists
// admit everyone, while a list with entries admits only what its valid ones match.
TEST(ClientFilterTest, WhoIsLetIn) {
  struct Case {
    const char* list;
    const char* host;
    bool allowed;
  };
  const Case cases[] = {
      {"", "203.0.113.9", true},
      {" , ; ", "203.0.113.9", true},
      {"10.0.0.5", "10.0.0.5", true},
      {"10.0.0.5", "10.0.0.50", false},
      {"10.0.0.4;10.0.0.5", "10.0.0.5", true},
      {"10.0.0.4 ,\t10.0.0.5", "10.0.0.5", true},
      {"192.168.1.0/24", "192.168.1.254", true},
      {"192.168.1.77/24", "192.168.1.1", true},
      {"192.168.1.0/24", "192.168.2.1", false},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"10.0.0.5/32", "10.0.0.5", true},
      // Only entries that are no address: the operator meant to restrict, so nobody.
      {"kasa-1", "10.0.0.5", false},
      {"kasa-1, 10.0.0.5", "10.0.0.5", true},
      {"10.0.0.5", "", false},
      {"10.0.0.5", "::1", false},
  };
  for (const Case& c : cases) {
    // The list of bad entries is optional and omitted here.
    EXPECT_EQ(TClientFilter::Parse(c.list).Allows(c.host), c.allowed)
        << "list \"" << c.list << "\", host " << c.host;
  }
}

TEST(ClientFilterTest, EntriesThatAreNoAddressAreNamed) {
  std::vector<std::string> bad;
  const TClientFilter filter = TClientFilter::Parse(
      "10.0.0.5, 10.0.0.256, 10.0.0/8, 010.0.0.1, 1.2.3.4/33, 1.2.3.4/, 1.2.3.4.5, host", &bad);
  EXPECT_EQ(bad, (std::vector<std::string>{"10.0.0.256", "10.0.0/8", "010.0.0.1", "1.2.3.4/33",
                                           "1.2.3.4/", "1.2.3.4.5", "host"}));
  // Bad entries don't open the filter or cancel the valid one beside them.
  EXPECT_FALSE(filter.AllowsAnyone());
  EXPECT_TRUE(filter.Allows("10.0.0.5"));
  EXPECT_TRUE(TClientFilter::Parse("  ").AllowsAnyone());
}

}  // namespace
}  // namespace vk::test
