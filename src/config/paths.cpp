#include "config/paths.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/program.h"

namespace vk {

namespace {

namespace fs = std::filesystem;

// Absolute and without "." or ".." parts; the trailing delimiter that ".." leaves is dropped
// unless the path is a root.
fs::path Expanded(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) abs = p;
  fs::path normal = abs.lexically_normal();
  if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
  return normal;
}

// The folder named in "data.path", or an empty path. A file that cannot be read counts as empty.
fs::path FolderFromDataPathFile(const fs::path& programFolder) {
  std::string text;
  try {
    std::ifstream in(programFolder / "data.path", std::ios::binary);
    if (!in) return {};
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return {};
  } catch (const std::exception&) {
    return {};  // a folder of that name, an I/O error
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  // Blanks, tabs and line breaks (any control character) around the name do not count.
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  if (first == last) return {};
  const std::string_view name = std::string_view(text).substr(first, last - first);
  return fs::path(std::u8string(name.begin(), name.end()));
}

}  // namespace

fs::path ProgramFolder() {
  return platform::ProgramFilePath().parent_path();
}

fs::path AppParentFolder(const fs::path& programFolder) {
  return Expanded(programFolder / "..");
}
fs::path AppParentFolder() {
  return AppParentFolder(ProgramFolder());
}

fs::path PackagedDataFolder(const fs::path& programFolder) {
#ifdef _WIN32
  return {};
#else
  // /usr is not the user's to write in, so nothing can live beside the program.
  if (Expanded(programFolder) != fs::path("/usr/bin")) return {};
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return fs::path(xdg) / "VarnelKasjer";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return fs::path(home) / ".local" / "share" / "VarnelKasjer";
  return {};
#endif
}

fs::path LogFolder(const fs::path& programFolder) {
  fs::path packaged = PackagedDataFolder(programFolder);
  return packaged.empty() ? programFolder / "log" : packaged / "log";
}
fs::path LogFolder() {
  return LogFolder(ProgramFolder());
}

fs::path DataFolder(const fs::path& programFolder) {
  fs::path folder = FolderFromDataPathFile(programFolder);
  if (folder.empty()) folder = PackagedDataFolder(programFolder);
  folder = folder.empty() ? AppParentFolder(programFolder) / "Baza" : Expanded(folder);
  // A folder the program makes is its user's alone; an existing one is left as it is.
  try {
    platform::CreatePrivateFolder(folder);
  } catch (const std::exception&) {
    // Shows when the files in it cannot be opened.
  }
  return folder;
}
fs::path DataFolder() {
  return DataFolder(ProgramFolder());
}

fs::path DatabaseFilePath(const fs::path& programFolder) {
  return DataFolder(programFolder) / "data.dbs";
}
fs::path DatabaseFilePath() {
  return DatabaseFilePath(ProgramFolder());
}

fs::path ConfigFilePath(const fs::path& programFolder) {
  return DataFolder(programFolder) / "tallomat3.ini";
}
fs::path ConfigFilePath() {
  return ConfigFilePath(ProgramFolder());
}

}  // namespace vk
