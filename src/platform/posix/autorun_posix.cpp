#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/autorun.h"

namespace vk::platform {

namespace fs = std::filesystem;

fs::path AutorunEntryFile() {
  fs::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // XDG base directories: a relative value is to be ignored.
  if (xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home || !fs::path(home).is_absolute())
      throw EAutorunError("no configuration folder: HOME is not set");
    base = fs::path(home) / ".config";
  }
  return base / "autostart" / (std::string(kAutorunName) + ".desktop");
}

std::string AutorunExecLine(const fs::path& programFile) {
  const std::string path = programFile.string();
  // Inside a quoted argument these four keep a backslash; then the value itself escapes
  // backslashes, and "%" would be a field code.
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '\n' || c == '\r' || c == '\0')
      throw EAutorunError("program path contains a line break");
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += "\" /silent";
  std::string value;
  for (char c : quoted) {
    if (c == '\\')
      value += "\\\\";
    else if (c == '%')
      value += "%%";
    else
      value += c;
  }
  return value;
}

void SetAutorun(bool enable, const fs::path& programFile) {
  const fs::path file = AutorunEntryFile();
  std::error_code ec;
  if (!enable) {
    fs::remove(file, ec);
    if (ec) throw EAutorunError("can't remove autostart entry: " + ec.message());
    return;
  }
  // The icon by its theme name, as an installed package puts resources/varnel-kasjer.svg into
  // the icon theme (hicolor/scalable/apps).
  const std::string text =
      "[Desktop Entry]\nType=Application\nName=Varnel kasjer\nIcon=varnel-kasjer\nExec=" +
      AutorunExecLine(programFile) + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  fs::create_directories(file.parent_path(), ec);
  if (ec) throw EAutorunError("can't create autostart folder: " + ec.message());
  // Written beside and renamed, so a session starting meanwhile never sees half an entry.
  const fs::path scratch = file.parent_path() / (file.filename().string() + ".new");
  {
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      out.close();
      fs::remove(scratch, ec);
      throw EAutorunError("can't write autostart entry");
    }
  }
  fs::rename(scratch, file, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(scratch, ignored);
    throw EAutorunError("can't write autostart entry: " + ec.message());
  }
}

bool AutorunExists() {
  std::error_code ec;
  const bool exists = fs::exists(AutorunEntryFile(), ec);
  if (ec) throw EAutorunError("can't read autostart entry: " + ec.message());
  return exists;
}

}  // namespace vk::platform
