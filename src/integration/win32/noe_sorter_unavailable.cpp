// The NOE sorter server where this build has no socket layer for it (the Windows build until
// the server stands on the portable socket header): it never starts and says so in the log.
#include <memory>
#include <utility>

#include "base/log.h"
#include "integration/noe_sorter.h"

namespace vk {

struct TNOESorter::TState {
  TNOESorterOptions FOptions;
  uint16_t FPort = 0;
  std::filesystem::path FLogPath;
  std::string FAppName;
  std::string FAppVer;
};

TNOESorter::TNOESorter(uint16_t APort, TNOESorterOptions options)
    : FState(std::make_shared<TState>()) {
  FState->FOptions = std::move(options);
  FState->FPort = APort;
}

std::unique_ptr<TNOESorter> TNOESorter::Create(uint16_t APort, TNOESorterOptions options) {
  return std::make_unique<TNOESorter>(APort, std::move(options));
}

TNOESorter::~TNOESorter() = default;

bool TNOESorter::StartServer() {
  AddToLog(llError, "TNOESorter.StartServer", "NOE server is not available in this build");
  return false;
}

void TNOESorter::StopServer() {}
bool TNOESorter::Active() const { return false; }
uint16_t TNOESorter::BoundPort() const { return 0; }
const std::filesystem::path& TNOESorter::TrafficLogFile() const { return FState->FLogPath; }
void TNOESorter::SetOnExternalLog(TOnExternalLog) {}
void TNOESorter::SetOnGetDevices(TOnGetDevices) {}
void TNOESorter::SetOnGetStatus(TOnGetStatus) {}
void TNOESorter::SetOnGetResults(TOnGetResult) {}
void TNOESorter::SetOnClearResult(TOnClearResult) {}
void TNOESorter::SetAppName(const std::string& name) { FState->FAppName = name; }
void TNOESorter::SetAppVer(const std::string& ver) { FState->FAppVer = ver; }
const std::string& TNOESorter::AppName() const { return FState->FAppName; }
const std::string& TNOESorter::AppVer() const { return FState->FAppVer; }
std::string TNOESorter::retrieveData(const std::string&) { return {}; }

}  // namespace vk
