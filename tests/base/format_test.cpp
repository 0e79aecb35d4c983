/*
 * Pins down the printf-like Format: values fill the placeholders from left to right, and a text
 * that does not fit its values raises EFormatError.
 */
#include "base/format.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

TEST(Format, FillsPlaceholdersInOrder) {
  struct Case {
    std::string fmt;
    std::string expected;
  };
  EXPECT_EQ(Format("Can't prepare com port %s", {"COM3"}), "Can't prepare com port COM3");
  EXPECT_EQ(Format("%sx%s;", {"100", "10"}), "100x10;");
  // Width 3 pads with blanks, on the right after a minus; precision 3 pads with zeros and leaves
  // out the sign, so -7 gives -007.
  EXPECT_EQ(Format("%3d|%-3d|%.3d|%.3d", {7, 7, 7, -7}), "  7|7  |007|-007");
  EXPECT_EQ(Format("%.2f %d%%", {1650.0, 5}), "1650.00 5%");
  EXPECT_EQ(Format("%x %X %.4x", {255, 255, 10}), "ff FF 000a");
  EXPECT_EQ(Format("żółć %s", {"ł"}), "żółć ł");
}

TEST(Format, RefusesMissingOrUnsuitableArguments) {
  EXPECT_THROW(Format("%s %s", {"one"}), EFormatError);
  EXPECT_THROW(Format("%d", {"text"}), EFormatError);
  EXPECT_THROW(Format("%s", {5}), EFormatError);
  EXPECT_THROW(Format("%q", {5}), EFormatError);
  EXPECT_THROW(Format("100%", {}), EFormatError);
}

}  // namespace
}  // namespace vk
