#include "app/ui/program_icon.h"

#include <QFile>

namespace vk {

QIcon ProgramIcon() {
  // Resources of a static library are registered by the program that links it; before that
  // (or without the SVG icon engine) the icon is empty and callers fall back to their own.
  if (!QFile::exists(kProgramIconResource)) return {};
  return QIcon(kProgramIconResource);
}

}  // namespace vk
