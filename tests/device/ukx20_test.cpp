#include "device/ukx20.h"

#include <gtest/gtest.h>

#include "device/device_types.h"
#include "line_report_helpers.h"

namespace vk {
namespace {

using nlohmann::json;
using test::WithoutTime;

TEST(KX20Test, IsTheKX36UnderItsOwnName) {
  auto made = CreateDevController(9, "COM1", false);
  EXPECT_NE(dynamic_cast<TKX36*>(made.get()), nullptr);
  // The title is the controller's own name, not the one the KX-36 would give.
  EXPECT_EQ(WithoutTime(made->LoadData(""))["title"], json::parse(R"({"title":"Varnel KX-20"})"));
}

}  // namespace
}  // namespace vk
