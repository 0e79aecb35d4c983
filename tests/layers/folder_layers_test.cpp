// Keeps the folder tree the dependency graph: every file of src/ may include only its own folder
// and the folders below it, so no circle between folders can creep in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// From the bottom up. The windows come after the whole core, base/ui (the text conversion every
// window uses) first and the main window last.
const std::vector<std::string> kLayers = {
    "platform",    "base",     "model",      "config",         "storage", "device",
    "integration", "users",    "update",     "reports",        "app",     "base/ui",
    "device/ui",   "users/ui", "reports/ui", "integration/ui", "app/ui",
};

int Rank(const std::string& folder) {
  auto it = std::find(kLayers.begin(), kLayers.end(), folder);
  return it == kLayers.end() ? -1 : static_cast<int>(it - kLayers.begin());
}

// The layer a file of src/ belongs to: its folder, with platform/posix and platform/win32 part
// of platform.
std::string FolderOf(const fs::path& relative) {
  std::string folder = relative.parent_path().generic_string();
  if (folder.starts_with("platform/")) return "platform";
  return folder;
}

// A folder may include itself and the folders below it; a folder missing from the list nothing.
bool MayInclude(const std::string& from, const std::string& to) {
  return from == to || (Rank(to) >= 0 && Rank(to) < Rank(from));
}

struct TInclude {
  std::string file;
  std::string target;
};

std::vector<TInclude> ProjectIncludes(const fs::path& root) {
  static const std::regex include(R"(^\s*#\s*include\s*"([a-z_]+(?:/[a-z_0-9]+)*)/[^/"]+")");
  std::vector<TInclude> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    const std::string file = fs::relative(entry.path(), root).generic_string();
    std::ifstream in(entry.path());
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
      if (std::regex_search(line, m, include)) {
        std::string target = m[1];
        if (target.starts_with("platform/")) target = "platform";
        found.push_back({file, target});
      }
    }
  }
  return found;
}

TEST(FolderLayers, EveryFolderOfSrcHasItsLayer) {
  std::set<std::string> unknown;
  for (const auto& entry : fs::recursive_directory_iterator(VK_SRC_DIR)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension();
    if (ext != ".h" && ext != ".cpp") continue;
    const std::string folder = FolderOf(fs::relative(entry.path(), VK_SRC_DIR));
    if (Rank(folder) < 0) unknown.insert(folder);
  }
  EXPECT_TRUE(unknown.empty()) << "folders without a place in the layer list: "
                               << ::testing::PrintToString(unknown);
}

TEST(FolderLayers, NoFolderIncludesAFolderAboveIt) {
  const auto includes = ProjectIncludes(VK_SRC_DIR);
  ASSERT_GT(includes.size(), 100u) << "the includes of src/ were not found";
  std::vector<std::string> upward;
  for (const auto& inc : includes) {
    const std::string from = FolderOf(inc.file);
    if (!MayInclude(from, inc.target)) upward.push_back(inc.file + " -> " + inc.target);
  }
  EXPECT_TRUE(upward.empty()) << "includes against the layer order:\n"
                              << ::testing::PrintToString(upward);
}

}  // namespace
