#include "device/ukx20.h"

#include <gtest/gtest.h>

#include "device/device_types.h"
#include "line_report_helpers.h"

namespace vk {
namespace {

using nlohmann::json;
using test::WithoutTime;

TEST(KX20Test, IsTheKX36UnderItsOwnName) {
  auto kx = test::MakeTestController<TKX20>();
  EXPECT_EQ(kx->DeviceName(), "Varnel KX-20");
  EXPECT_EQ(TKX20::DeviceCaption(), "Varnel KX-20");
  EXPECT_EQ(kx->RsEOT(), std::string(10, '\n'));
  EXPECT_EQ(kx->RsBoundRate(), "9600");
  EXPECT_NE(dynamic_cast<TKX36*>(kx.get()), nullptr);
  EXPECT_EQ(TDevController::DeviceNameByType(9), "Varnel KX-20");

  auto made = CreateDevController(9, "COM1", false);
  ASSERT_NE(dynamic_cast<TKX20*>(made.get()), nullptr);
  // The title is the controller's own name, not the one the KX-36 would give.
  EXPECT_EQ(WithoutTime(made->LoadData(""))["title"], json::parse(R"({"title":"Varnel KX-20"})"));
}

TEST(KX20Test, FixtureDocument) {
  auto kx = test::MakeTestController<TKX20>();
  EXPECT_EQ(WithoutTime(kx->LoadData(test::ReportText("kx20/report.txt"))),
            test::ExpectedDocument("kx20/report.json"));
}

}  // namespace
}  // namespace vk
