// Eight cash desks, each a process of its own, storing their reports into one PostgreSQL
// database at once: every report arrives once, whole and in its desk's order.
#include <chrono>
#include <iostream>

#include "app/desks_fixture.h"

namespace vk {
namespace {

using namespace test;

TEST_F(DesksTest, EightDesksStoreAtOnce) {
  VK_REQUIRE_POSTGRES(server());
  Prepare("desks_at_once");
  const int reports = ReportsPerDesk();
  const auto started = std::chrono::steady_clock::now();
  std::vector<TChildProcess> desks = StartDesks(reports);
  WaitForDesks(desks);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << kDesks << " desks x " << reports << " reports: " << seconds << " s\n";
  ExpectEveryReportOnceInOrder(reports);
}

}  // namespace
}  // namespace vk
