// The device type table: names, line settings and factories of the nine models.
#include "device/device_types.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace vk {
namespace {

TEST(DeviceTypesTest, TableOfTheNineModels) {
  struct Row {
    int type;
    const char* className;
    const char* displayName;
    const char* actionCaption;
    std::string eot;
  };
  const std::string crlf = "\r\n";
  auto times = [](const std::string& s, int n) {
    std::string out;
    while (n-- > 0) out += s;
    return out;
  };
  const Row rows[] = {
      {1, "TKX30", "Varnel KX-30", "Varnel KX-30/KX-31", times(crlf, 6)},
      {2, "TKX60", "Varnel KX-60", "Varnel KX-60", times("\n", 6)},
      {3, "TKX9", "Varnel KX-9", "Varnel KX-9", "VB@"},
      {4, "TKX14", "Varnel KX-14", "Varnel KX-14", times(crlf, 6)},
      {5, "TKX36", "Varnel KX-36", "Varnel KX-36", times("\n", 10)},
      {6, "TKX7", "Varnel KX-7", "Varnel KX-7", times(crlf, 8)},
      {7, "TKX12", "Varnel KX-12", "Varnel KX-12", times(crlf, 6)},
      {8, "TKX22", "Varnel KX-22", "Varnel KX-22", times("\n", 5)},
      {9, "TKX20", "Varnel KX-20", "Varnel KX-20", times("\n", 10)},
  };
  ASSERT_EQ(DeviceTypes().size(), std::size(rows));
  for (const Row& row : rows) {
    const TDeviceTypeInfo* info = FindDeviceType(row.type);
    ASSERT_NE(info, nullptr) << row.type;
    EXPECT_STREQ(info->className, row.className);
    EXPECT_STREQ(info->displayName, row.displayName);
    EXPECT_STREQ(info->actionCaption, row.actionCaption);
    EXPECT_STREQ(info->lineSpeed, "9600");
    EXPECT_EQ(std::string(info->eot), row.eot) << row.type;
  }
  EXPECT_EQ(FindDeviceType(0), nullptr);
  EXPECT_EQ(FindDeviceType(10), nullptr);
  // The dashed-title models always have a controller.
  for (int type : {1, 2, 3, 4}) EXPECT_TRUE(HasDevController(type)) << type;
}

// Every model that has a controller answers with what its table row says.
TEST(DeviceTypesTest, ControllersMatchTheirRow) {
  for (const TDeviceTypeInfo& info : DeviceTypes()) {
    if (!info.factory) continue;
    SCOPED_TRACE(info.displayName);
    auto controller = CreateDevController(info.type, "COM3", false);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->DeviceName(), info.displayName);
    EXPECT_EQ(controller->RsBoundRate(), info.lineSpeed);
    EXPECT_EQ(controller->RsEOT(), std::string(info.eot));
    ASSERT_NE(controller->Rs232(), nullptr);
    EXPECT_EQ(controller->Rs232()->PortCaption(), "COM3");
    EXPECT_EQ(controller->Rs232()->ReadMaxCount(), 10240);
  }
}

TEST(DeviceTypesTest, TypeWithoutControllerIsRefused) {
  for (int type : {0, -1, 10, 255}) {
    EXPECT_FALSE(HasDevController(type));
    try {
      CreateDevController(type, "COM1", false);
      ADD_FAILURE() << type;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "unsupported device type " + std::to_string(type));
    }
  }
}

}  // namespace
}  // namespace vk
