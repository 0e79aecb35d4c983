// Running a command line through the system's shell in a test, the same on POSIX and Windows:
// an argument quoted for that shell, and the command's exit code.
#pragma once

#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace vk::test {

// The single-quoted form of s for a POSIX shell, also on Windows for a program that hands it to
// one on the Linux side (pg_ctl's -o under wine).
inline std::string PosixShellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string ShellQuoted(const std::string& s) {
#ifdef _WIN32
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\\\"") : std::string(1, c);
  return q + "\"";
#else
  return PosixShellQuoted(s);
#endif
}

// The exit code of command, or -1 when it could not run or did not end by itself.
inline int RunShell(const std::string& command) {
#ifdef _WIN32
  // cmd /c drops the first and the last quote of a line that begins with one: the line gets a
  // pair of its own.
  return std::system(("\"" + command + "\"").c_str());
#else
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

}  // namespace vk::test
