// The device type table: names, line settings and factories of the nine models, and every
// printed report fixture through the controller of its type.
#include "device/device_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeindex>

#include "device/fixture_reports.h"
#include "device/report_fixture.h"
#include "device/rs232.h"
#include "device/ukx12.h"
#include "device/ukx14.h"
#include "device/ukx20.h"
#include "device/ukx22.h"
#include "device/ukx30.h"
#include "device/ukx36.h"
#include "device/ukx60.h"
#include "device/ukx7.h"
#include "device/ukx9.h"
#include "support/temp_dir.h"

namespace vk {
namespace {

// Every printout names its own model; under any other model it is refused with the name it
// prints, and a text that names no model is left to the parser.
TEST(DeviceTypesTest, APrintoutOfAnotherModelIsRecognised) {
  for (const test::TFixtureReport& fixture : test::kFixtureReports) {
    const std::string text =
        test::ReadFileBytes(test::FixturePath(std::string(fixture.name) + ".txt"));
    const std::string own = DeviceTypeRow(fixture.type).displayName;
    EXPECT_EQ(PrintedByOtherModel(text, own), std::nullopt) << fixture.name;
    for (const TDeviceTypeInfo& other : DeviceTypes()) {
      if (other.type == fixture.type) continue;
      EXPECT_EQ(PrintedByOtherModel(text, other.displayName),
                std::optional<std::string>(DeviceTypeRow(fixture.type).actionCaption))
          << fixture.name << " under " << other.displayName;
    }
  }
  EXPECT_EQ(PrintedByOtherModel("      VARNEL KX-31  V1.00\r\n", "Varnel KX-30"), std::nullopt);
  EXPECT_EQ(PrintedByOtherModel("Varnel KX-99\n", "Varnel KX-30"),
            std::optional<std::string>("Varnel KX-99"));
  EXPECT_EQ(PrintedByOtherModel("Data: 2024-03-05\nSuma 7 500\n", "Varnel KX-36"), std::nullopt);
  // A model number far down the text (a remark, a serial number) is no name of the printout.
  EXPECT_EQ(PrintedByOtherModel("a\nb\nc\nd\ne\nf\ng KX-60\n", "Varnel KX-30"), std::nullopt);
}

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

// The class each row names; the KX-20 must be its own class, not a plain KX-36.
const std::map<std::string, std::type_index> kModelClasses = {
    {"TKX30", typeid(TKX30)}, {"TKX60", typeid(TKX60)}, {"TKX9", typeid(TKX9)},
    {"TKX14", typeid(TKX14)}, {"TKX36", typeid(TKX36)}, {"TKX7", typeid(TKX7)},
    {"TKX12", typeid(TKX12)}, {"TKX22", typeid(TKX22)}, {"TKX20", typeid(TKX20)},
};

class FixtureReportTest : public ::testing::TestWithParam<test::TFixtureReport> {};

// The controller of the fixture's type is the class of its row and gives the fixture's document,
// its moment of parsing first.
TEST_P(FixtureReportTest, ControllerOfItsTypeGivesTheDocument) {
  const test::TFixtureReport& report = GetParam();
  auto controller = CreateDevController(report.type, "COM1", false, report.dino, report.pluxee);
  ASSERT_NE(controller, nullptr);
  const auto expectedClass = kModelClasses.find(DeviceTypeRow(report.type).className);
  ASSERT_NE(expectedClass, kModelClasses.end());
  EXPECT_EQ(std::type_index(typeid(*controller)), expectedClass->second);

  const std::string document =
      controller->LoadData(test::ReportText(report.name + std::string(".txt")));
  test::ExpectDocumentTime(document);
  EXPECT_EQ(test::WithoutTime(document),
            test::ExpectedDocument(report.name + std::string(".json")));
}

// Each printout names its model in its first lines, as the row's report start has it, and read
// from that line on it is the same report: reading can pick up there after a dropped text.
TEST_P(FixtureReportTest, ReadFromItsReportStartItIsTheSameReport) {
  const test::TFixtureReport& report = GetParam();
  const std::string text = test::ReportText(report.name + std::string(".txt"));
  const std::string_view start = DeviceTypeRow(report.type).reportStart;
  const size_t at = FindReportStart(text, start);
  ASSERT_NE(at, std::string::npos) << start;
  EXPECT_LT(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'), 3);
  auto controller = CreateDevController(report.type, "COM1", false, report.dino, report.pluxee);
  EXPECT_EQ(test::WithoutTime(controller->LoadData(text.substr(at))),
            test::ExpectedDocument(report.name + std::string(".json")));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureReportTest, ::testing::ValuesIn(test::kFixtureReports),
                         [](const ::testing::TestParamInfo<test::TFixtureReport>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// Stored documents keep the escapes their family always wrote: a TAB inside a value is "\t" in
// the block-report models' documents and "\u0009" in the line-report models'.
TEST(DeviceTypesTest, EachFamilyKeepsItsEscapes) {
  struct Case {
    int type;
    const char* text;
    const char* written;
  };
  const Case cases[] = {
      {1, "Data : 2024-03-05 Czas 14:07:09\r\nNr urzadzenia: 00\t42\r\nNr uzytkownika : 7\r\nend",
       R"("machineId":"00\t42")"},
      {2, "Data: 2024-03-07  Godz.: 16:45:03\nNr urzadzenia: 60\t1\nNr uzytkownika: 4\nend",
       R"("machineId":"60\t1")"},
      {5, "Nr urzadzenia: 36\t1\n", R"("machineId":"36\u00091")"},
      {6, "Machine ID: 7\t1\n", R"("machineId":"7\u00091")"},
      {8, "Tryb liczenia: Autowaluta\nNr urzadzenia: 22\t1\n", R"("machineId":"22\u00091")"},
  };
  for (const Case& c : cases) {
    auto controller = CreateDevController(c.type, "COM1", false);
    const std::string document = controller->LoadData(c.text);
    EXPECT_NE(document.find(c.written), std::string::npos) << c.type << ": " << document;
  }
}

}  // namespace
}  // namespace vk
