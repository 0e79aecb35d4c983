/*
 * Builds one shell command whose output streams are redirected to files in the scratch folder,
 * runs it, then reads and deletes those files to fill the result.
 */
#include "support/tool_run.h"

#include <algorithm>

#include "support/shell.h"
#include "support/temp_dir.h"

namespace vk::test {

namespace fs = std::filesystem;

namespace {

std::string TextOf(const fs::path& file) {
  std::string text = ReadFileBytes(file);
#ifdef _WIN32
  std::erase(text, '\r');
#endif
  std::error_code ec;
  fs::remove(file, ec);
  return text;
}

}  // namespace

TToolRun RunTool(const std::string& tool, const std::vector<std::string>& args,
                 const fs::path& scratch, const fs::path& stdinFile) {
  // The file names depend on the tool alone, so two runs of one tool at the same time need
  // different scratch folders.
  const fs::path out = scratch / (tool + ".out");
  const fs::path err = scratch / (tool + ".err");
  std::string command = ShellQuoted((fs::path(VK_BIN_DIR) / tool).string());
  for (const std::string& a : args) command += " " + ShellQuoted(a);
  command += " >" + ShellQuoted(out.string()) + " 2>" + ShellQuoted(err.string());
  if (!stdinFile.empty()) command += " <" + ShellQuoted(stdinFile.string());
  TToolRun run;
  run.exitCode = RunShell(command);
  run.out = TextOf(out);
  run.err = TextOf(err);
  return run;
}

}  // namespace vk::test
