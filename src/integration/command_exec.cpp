/*
 * Maps command names to handlers and runs them, turning a missing handler or a thrown exception
 * into a log entry and a false result.
 */
#include "integration/command_exec.h"

#include <exception>
#include <utility>

#include "base/log.h"

namespace vk {

// FList has no lock, so registration must finish before another thread calls Execute.
void TCommandExec::RegisterCommand(const std::string& name, TCmdFunc func) {
  FList[name] = std::move(func);
}

bool TCommandExec::Execute(const std::string& name, const std::string& data,
                           std::string& res) const {
  res.clear();
  auto it = FList.find(name);
  // An empty std::function can be stored under a name; calling it would throw, so it counts as
  // unregistered.
  if (it == FList.end() || !it->second) {
    // A 5000-byte name is logged as its first 1024 bytes plus "...".
    AddToLog(llWarning, "TCommandExec.Execute", "method not registered: %s",
             {name.size() > 1024 ? name.substr(0, 1024) + "..." : name});
    return false;
  }
  try {
    res = it->second(data);
    return true;
  } catch (const std::exception& e) {
    AddToLog(llError, "TCommandExec.Execute", "error during execute command: %s, error: %s",
             {name, e.what()});
  } catch (...) {
    AddToLog(llError, "TCommandExec.Execute", "error during execute command: %s, error: %s",
             {name, "unknown error"});
  }
  res.clear();
  return false;
}

bool TCommandExec::Registered(const std::string& name) const {
  auto it = FList.find(name);
  return it != FList.end() && it->second;
}

}  // namespace vk
