// Setting an environment variable for the rest of a test program, the same on POSIX and Windows.
#pragma once

#include <cstdlib>
#include <string>

namespace vk::test {

inline void SetEnvironment(const std::string& name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value.c_str());
#else
  setenv(name.c_str(), value.c_str(), 1);
#endif
}

}  // namespace vk::test
