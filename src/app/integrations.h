// The objects of the three outside systems as the application keeps them: the NOE sorter
// server with its four request handlers, the SoftNet export and the defBank client, created
// from the configuration, shown in the status bar and fed with every stored report.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "integration/noe_sorter.h"

namespace vk {

class IAppDialogs;
class IReceptionUi;
class TConfiguration;
class TDefBankRestClient;
class TDevController;
class TReportStore;
class TSoftNetController;
class TSqlQuery;
struct TCalculating;

inline constexpr const char* kNoeStatusOk = "NOEServer: OK";
inline constexpr const char* kNoeStatusOff = "NOEServer: --";
inline constexpr const char* kDefBankStatusOn = "defBank: WŁ";
inline constexpr const char* kDefBankStatusError = "defBank: BŁĄD";

class TIntegrations {
 public:
  // Gives the logged-in user's id, -1 when nobody is logged in.
  using TCurrentUserId = std::function<int32_t()>;
  // Gives the current device controller, null when there is none.
  using TDevControllerSource = std::function<TDevController*()>;

  // Everything given stays owned by the caller and must outlive this object. query is the
  // general-purpose query the stored reports are read through; store keeps the id of the
  // report inserted last, which is the NOE client's pending result.
  TIntegrations(TConfiguration& configuration, TSqlQuery& query, TReportStore& store,
                TCurrentUserId currentUserId, IReceptionUi& ui, IAppDialogs& dialogs);
  ~TIntegrations();
  TIntegrations(const TIntegrations&) = delete;
  TIntegrations& operator=(const TIntegrations&) = delete;

  void SetDevControllerSource(TDevControllerSource source) { FDevController = std::move(source); }
  // Where a new NOE server listens and keeps its traffic log; tests bind to the loopback address.
  void SetNoeServerOptions(TNOESorterOptions options) { FNoeOptions = std::move(options); }

  // The creators; each replaces the object it makes and logs instead of raising.
  void creareNovumServer(uint16_t port);
  void createSoftNetController(const std::string& folder);
  void createDefbankIntegration();

  // A stored report goes to the SoftNet export and, unless it is a voucher report, to defBank.
  // Failures are logged; nothing is raised.
  void ForwardReport(const TCalculating& storedReport);

  // A report has just been stored (as stored, with its id): the NOE client's result is answered
  // from this copy, so that the answer never waits for the database.
  void NoteStored(const TCalculating& storedReport);

  // The NOE request handlers; they run on the user-interface thread.
  void hndNoeOnGetDevice(std::optional<std::map<std::string, std::string>>& data);
  void hndNoeOnGetStatus(const std::string& idDevice, uint8_t& status, std::string& statusMsg);
  void hndNoeOnGetResult(const std::string& idDevice, std::string& jsonReports, uint8_t& count);
  void hndNoeOnClearResult();

  // A click on the NOE status label: the pending report's id, or that nothing is pending.
  void sblbNoeStatusClick();

  // The NOE server is the one service a logout stops.
  void StopNovumServerAtLogout();
  // Releases, one at a time, in the order the program's end asks for.
  void ReleaseSoftNetController();
  void ReleaseNovumServer();
  void ReleaseDefbankController();

  TNOESorter* NovumServer() const { return FNovumServer.get(); }
  TSoftNetController* SoftNetController() const { return FSoftNetController.get(); }
  TDefBankRestClient* DefbankController() const { return FDefbankController.get(); }
  const std::string& DefbankCounterId() const { return FDefbankCounterId; }

 private:
  TConfiguration& FConfiguration;
  TSqlQuery& FQuery;
  TReportStore& FStore;
  TCurrentUserId FCurrentUserId;
  IReceptionUi& FUi;
  IAppDialogs& FDialogs;
  TDevControllerSource FDevController;
  TNOESorterOptions FNoeOptions;

  std::unique_ptr<TNOESorter> FNovumServer;
  std::unique_ptr<TSoftNetController> FSoftNetController;
  std::unique_ptr<TDefBankRestClient> FDefbankController;
  std::string FDefbankCounterId;
  std::unique_ptr<TCalculating> FLastStored;
};

// The address defBank is reached at, built from the configured host text: scheme, host and the
// port with its colon when one was given; nothing when the text is not such an address.
std::optional<std::string> DefBankBaseAddress(const std::string& host);

// The stored document of a report as a JSON object (control characters that the stored form
// keeps raw, such as line breaks of the remark, read as JSON escapes).
nlohmann::json StoredReportAsJson(const TCalculating& report);

}  // namespace vk
