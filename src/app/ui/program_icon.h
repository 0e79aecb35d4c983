// The program's own icon (a stack of banknotes over a counting machine), drawn as SVG in
// resources/ and built into the program; used for its windows and the tray.
#pragma once

#include <QIcon>

namespace vk {

inline constexpr const char* kProgramIconResource = ":/icons/varnel-kasjer.svg";

QIcon ProgramIcon();

}  // namespace vk
