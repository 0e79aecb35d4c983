// A small registry of named commands: the NOE server looks each request's command up here and
// runs its handler.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace vk {

// A command handler: the request (JSON text) in, the reply text out (empty = no reply).
using TCmdFunc = std::function<std::string(const std::string& data)>;

class TCommandExec {
 public:
  // Adds the handler, replacing an earlier one of the same name. Names are case-sensitive.
  void RegisterCommand(const std::string& name, TCmdFunc func);

  // Runs the handler of name with data. res is emptied first and receives the reply. False
  // (and a log entry) when the name is not registered or the handler raised.
  bool Execute(const std::string& name, const std::string& data, std::string& res) const;
  bool Registered(const std::string& name) const;

 private:
  std::map<std::string, TCmdFunc> FList;
};

}  // namespace vk
