// Eight cash desks storing into one PostgreSQL database while the server is stopped in the middle
// of the run (as a crash stops it) and started again 10 s later: the reports wait in each desk's
// outbox meanwhile, and afterwards every report is in the database once, in its desk's order,
// and every outbox is empty.
#include <chrono>
#include <iostream>
#include <thread>

#include "app/desks_fixture.h"

namespace vk {
namespace {

using namespace test;
using namespace std::chrono_literals;

TEST_F(DesksTest, ServerStoppedInTheMiddleAndStartedAgain) {
  VK_REQUIRE_POSTGRES(server());
  Prepare("desks_restart");
  const int reports = ReportsPerDesk();
  std::vector<TChildProcess> desks = StartDesks(reports);
  const int64_t total = int64_t{kDesks} * reports;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (Stored() < total / 4 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  const int64_t before = Stored();
  server().Stop();
  std::this_thread::sleep_for(10s);
  ASSERT_TRUE(server().Start()) << server().Error();
  const auto back = std::chrono::steady_clock::now();
  WaitForDesks(desks);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count();
  std::cout << "server stopped, started again 10 s later; every outbox empty " << seconds
            << " s after the start (" << before << " stored before)\n";
  ExpectEveryReportOnceInOrder(reports);
}

}  // namespace
}  // namespace vk
