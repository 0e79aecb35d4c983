// Keeps the folder tree the dependency graph: every file of src/ may include only its own folder
// and the folders below it, so no circle between folders can creep in; and only the folders its
// folder's library stands on in CMake, so two folders that the build keeps apart (device/ and
// storage/) cannot meet through an include that happens to compile.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// Each folder's library (vk_device for device/, vk_reports_ui for reports/ui/) and the project
// libraries it links, PUBLIC or PRIVATE, as the CMakeLists.txt of src/ declare them.
std::map<std::string, std::set<std::string>> TargetGraph(const fs::path& root) {
  static const std::regex call(R"((?:vk_add_library|target_link_libraries)\(\s*(vk_\w+)([^)]*)\))");
  static const std::regex dependency(R"(\bvk_\w+)");
  std::map<std::string, std::set<std::string>> graph;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().filename() != "CMakeLists.txt") continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::sregex_iterator m(text.begin(), text.end(), call), end; m != end; ++m) {
      auto& dependencies = graph[(*m)[1]];
      const std::string arguments = (*m)[2];
      for (std::sregex_iterator d(arguments.begin(), arguments.end(), dependency); d != end; ++d)
        dependencies.insert(d->str());
    }
  }
  return graph;
}

std::string TargetOf(std::string folder) {
  std::replace(folder.begin(), folder.end(), '/', '_');
  return "vk_" + folder;
}

// The libraries a library stands on, directly or through others.
std::set<std::string> Reachable(const std::map<std::string, std::set<std::string>>& graph,
                                const std::string& from) {
  std::set<std::string> seen;
  std::vector<std::string> todo = {from};
  while (!todo.empty()) {
    const std::string target = todo.back();
    todo.pop_back();
    const auto it = graph.find(target);
    if (it == graph.end()) continue;
    for (const auto& next : it->second) {
      if (seen.insert(next).second) todo.push_back(next);
    }
  }
  return seen;
}

TEST(FolderLayers, EveryFolderHasALibraryOutsideAnyCircle) {
  const auto graph = TargetGraph(VK_SRC_DIR);
  for (const auto& folder : kLayers) {
    const std::string target = TargetOf(folder);
    EXPECT_TRUE(graph.count(target)) << folder << " has no library " << target;
    EXPECT_FALSE(Reachable(graph, target).count(target)) << target << " stands on itself";
  }
}

TEST(FolderLayers, IncludesOnlyWhatItsLibraryStandsOn) {
  const auto graph = TargetGraph(VK_SRC_DIR);
  std::vector<std::string> unlinked;
  for (const auto& inc : ProjectIncludes(VK_SRC_DIR)) {
    const std::string from = FolderOf(inc.file);
    if (from == inc.target) continue;
    if (!Reachable(graph, TargetOf(from)).count(TargetOf(inc.target)))
      unlinked.push_back(inc.file + " -> " + inc.target);
  }
  EXPECT_TRUE(unlinked.empty()) << "includes of folders that the file's library does not link:\n"
                                << ::testing::PrintToString(unlinked);
}

// Folders of one layer range that stay apart: a parser has no business with the database, nor
// the database with the serial line or the integrations. Linking one to the other here is a
// design change, not a build fix.
TEST(FolderLayers, SiblingsThatMustNotMeetStayApart) {
  const auto graph = TargetGraph(VK_SRC_DIR);
  const std::pair<const char*, const char*> apart[] = {
      {"device", "storage"},      {"device", "integration"}, {"device", "users"},
      {"storage", "integration"}, {"storage", "update"},     {"model", "config"},
  };
  for (const auto& [a, b] : apart) {
    EXPECT_FALSE(Reachable(graph, TargetOf(a)).count(TargetOf(b))) << a << " reaches " << b;
    EXPECT_FALSE(Reachable(graph, TargetOf(b)).count(TargetOf(a))) << b << " reaches " << a;
  }
  for (const auto& folder : kLayers) {
    if (folder.ends_with("/ui")) continue;
    for (const auto& target : Reachable(graph, TargetOf(folder)))
      EXPECT_FALSE(target.ends_with("_ui")) << "the core folder " << folder << " links " << target;
  }
}

}  // namespace
