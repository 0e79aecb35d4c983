// The program's own icon (a stack of banknotes over a counting machine), drawn as SVG in
// resources/ and built into the program (on Windows its icon file); used for its windows and
// the tray.
#pragma once

#include <QIcon>

namespace vk {

#ifdef _WIN32
inline constexpr const char* kProgramIconResource = ":/icons/varnel-kasjer.ico";
#else
inline constexpr const char* kProgramIconResource = ":/icons/varnel-kasjer.svg";
#endif

QIcon ProgramIcon();

}  // namespace vk
