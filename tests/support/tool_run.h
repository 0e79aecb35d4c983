// One of the command-line tools built beside the tests, run as a child process through the
// system's shell (sh or cmd, see shell.h): each argument quoted for it, standard input from a
// file when given, and what the tool printed and its exit code.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vk::test {

struct TToolRun {
  int exitCode = -1;  // -1: it could not run or did not end by itself
  // What the tool wrote, line ends as "\n" on every system (Windows' text mode writes "\r\n").
  std::string out;
  std::string err;
};

// Runs the tool named tool from the tests' program folder with args. Its output goes through
// files in scratch (an existing folder), which are removed again; stdinFile, when not empty,
// is its standard input.
TToolRun RunTool(const std::string& tool, const std::vector<std::string>& args,
                 const std::filesystem::path& scratch, const std::filesystem::path& stdinFile = {});

}  // namespace vk::test
