/*
 * Moves stored counting reports to outside systems in two ways. ForwardReport pushes each report
 * it is given to SoftNet and defBank, if those objects exist. The NOE client pulls instead:
 * NoteStored keeps a copy of the newest report, hndNoeOnGetResult answers with it while the store
 * names its id as pending, and hndNoeOnClearResult ends that. The creators build the three objects
 * from the configuration, and the handlers reach the serial device through FDevController, which
 * may be unset or give null.
 */
#include "app/integrations.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "app/app_ui.h"
#include "app/reception_ui.h"
#include "base/format.h"
#include "base/log.h"
#include "config/configuration.h"
#include "device/dev_controller.h"
#include "device/regex.h"
#include "integration/client_filter.h"
#include "integration/defbank_client.h"
#include "integration/softnet_controller.h"
#include "model/calculating.h"
#include "storage/report_store.h"
#include "storage/sql.h"

namespace vk {

namespace {

// The NOE client learns the program by this name.
constexpr const char* kAppTitle = "Varnel kasjer";
constexpr const char* kNoeAppVersion = "0.1";
// Stands for any password in the log, whatever its length.
constexpr const char* kMaskedPassword = "********";

// A count or denomination as the NOE client reads it: the number, or -1 for a text that is not
// a whole number (a voucher line "BON").
int64_t NoeNumber(const std::string& text) {
  int64_t value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  auto [end, ec] = std::from_chars(first, last, value);
  // The whole text must be consumed: "50" gives 50, while "50a" stops at the letter and gives -1,
  // as do a leading plus sign or space and a value too large for int64_t.
  if (text.empty() || ec != std::errc() || end != last) return -1;
  return value;
}

}  // namespace

std::optional<std::string> DefBankBaseAddress(const std::string& host) {
  // Anchored at both ends, so a path or a trailing slash after the host gives no address. The port
  // needs two to four digits: ":8443" is kept with its colon. The pattern is built on the first
  // call and reused.
  static const TRegex pattern(
      R"(^(?<protocol>https?:\/\/)(?<host>[a-zA-Z\d\.]{1,}[a-zA-Z\d])(?<port>:\d{2,4})?$)",
      TRegex::roDefault, "defBank host");
  TRegexMatch match;
  if (!pattern.Match(host, match)) return std::nullopt;
  std::string address = match.Group("protocol") + match.Group("host");
  if (match.HasGroup("port")) address += match.Group("port");
  return address;
}

nlohmann::json StoredReportAsJson(const TCalculating& report) {
  // The stored form escapes only the quotation mark, the backslash and NUL, and its structure
  // holds no control characters, so any raw one stands inside a string.
  const std::string stored = ReportToJson(report);
  std::string text;
  text.reserve(stored.size());
  for (const char c : stored) {
    // Without the unsigned cast, bytes of UTF-8 letters could be negative where char is signed and
    // would pass the test below as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      text += escape;
    } else {
      text += c;
    }
  }
  return nlohmann::json::parse(text);
}

TIntegrations::TIntegrations(TConfiguration& configuration, TSqlQuery& query, TReportStore& store,
                             TCurrentUserId currentUserId, IReceptionUi& ui, IAppDialogs& dialogs)
    : FConfiguration(configuration),
      FQuery(query),
      FStore(store),
      FCurrentUserId(std::move(currentUserId)),
      FUi(ui),
      FDialogs(dialogs) {}

// The NOE server must go while the other members still exist: its handlers capture this, and
// FLastStored, declared last, would otherwise be destroyed before the server.
TIntegrations::~TIntegrations() {
  ReleaseSoftNetController();
  ReleaseNovumServer();
  ReleaseDefbankController();
}

void TIntegrations::creareNovumServer(uint16_t port) {
  try {
    if (FNovumServer) {
      FNovumServer.reset();
      AddToLog(llDebug, "TfrrMain.creareNovumServer", "destroyed object due to create new");
    }
    // Forgets the pending id, so a report stored before this server was created is not offered as
    // its result.
    FStore.ResetLastAddedReportId();
    // Works on a copy, so FNoeOptions keeps what SetNoeServerOptions gave; the connection limit
    // and the allowed clients come from the configuration at every creation.
    TNOESorterOptions options = FNoeOptions;
    options.maxConnections = FConfiguration.NoeMaxConnections();
    std::vector<std::string> bad;
    options.allowedClients = TClientFilter::Parse(FConfiguration.NoeAllowedClients(), &bad);
    for (const std::string& entry : bad)
      AddToLog(llWarning, "TfrrMain.creareNovumServer",
               "not an address of an allowed client, left out: " + entry);
    // The server is set up in a local variable and gets its handlers before it starts, so no
    // request can find one missing. If a step up to here raises, FNovumServer stays empty.
    auto server = TNOESorter::Create(port, options);
    server->SetAppName(kAppTitle);
    server->SetAppVer(kNoeAppVersion);
    server->SetOnGetDevices([this](auto& data) { hndNoeOnGetDevice(data); });
    server->SetOnGetStatus(
        [this](const std::string& idDevice, uint8_t& status, std::string& statusMsg) {
          hndNoeOnGetStatus(idDevice, status, statusMsg);
        });
    server->SetOnGetResults(
        [this](const std::string& idDevice, std::string& jsonReports, uint8_t& count) {
          hndNoeOnGetResult(idDevice, jsonReports, count);
        });
    server->SetOnClearResult([this] { hndNoeOnClearResult(); });
    FNovumServer = std::move(server);
    // A server that fails to start without raising is still kept; only the label tells the
    // difference.
    const bool started = FNovumServer->StartServer();
    FUi.SetNoeStatusText(started ? kNoeStatusOk : kNoeStatusOff);
    AddToLog(llInfo, "TfrrMain.creareNovumServer",
             "created novum server, listening port: " + std::to_string(port));
  } catch (const std::exception& e) {
    AddToLog(llError, "", e.what());
    FNovumServer.reset();
    // The label must not go on showing the server released above as running.
    FUi.SetNoeStatusText(kNoeStatusOff);
  }
}

void TIntegrations::createSoftNetController(const std::string& folder) {
  try {
    // The old controller is released first, so a constructor that raises leaves none and
    // ForwardReport skips SoftNet.
    FSoftNetController.reset();
    FSoftNetController = std::make_unique<TSoftNetController>(folder);
    // The cashier is worked out from the user logged in at this moment; with no callback set,
    // kNoUserId stands in.
    const int32_t userId = FCurrentUserId ? FCurrentUserId() : kNoUserId;
    const std::string cashierId = SoftNetCashierId(FConfiguration.SoftNetLastUserId(), userId);
    FSoftNetController->SetCashierName(cashierId);
    AddToLog(llDebug,
             Format("Created SoftNet controller with path = %s and default user = %s",
                    {folder, cashierId}),
             "");
  } catch (const std::exception& e) {
    AddToLog(llError, "createSoftNetController", e.what());
    FSoftNetController.reset();
  }
}

void TIntegrations::createDefbankIntegration() {
  constexpr const char* kSource = "TfrrMain.createDefbankIntegration";
  try {
    FDefbankCounterId.clear();
    std::string host, user, password;
    FConfiguration.getDefBankParameters(host, user, FDefbankCounterId, password);
    // Parsed before a client is built, because the client takes the rebuilt address and not the
    // raw host text.
    const std::optional<std::string> address = DefBankBaseAddress(host);
    if (address) {
      FDefbankController.reset();
      FDefbankController = std::make_unique<TDefBankRestClient>(user, password, *address);
      AddToLog(llDebug, kSource,
               "created FDefbankController object (user=%s, password=%s, hostname=%s)",
               {user, kMaskedPassword, *address});
      // Means that the host text was accepted and a client object exists, not that defBank has
      // answered a report.
      FUi.SetDefBankStatusText(kDefBankStatusOn);
    } else {
      FUi.SetDefBankStatusText(kDefBankStatusError);
      AddToLog(llWarning, kSource,
               "can't parse defBank configuration (host=%s, user=%s, password=%s, counterId=%s)",
               {host, user, kMaskedPassword, FDefbankCounterId});
    }
  } catch (const std::exception& e) {
    AddToLog(llError, kSource, e.what());
  }
}

void TIntegrations::ForwardReport(const TCalculating& storedReport) {
  try {
    // Both sends share one try block, with SoftNet first: if SaveReport raises, this report does
    // not go on to defBank.
    if (FSoftNetController) FSoftNetController->SaveReport(storedReport);
    if (FDefbankController && !IsVoucherMode(storedReport.data)) {
      FDefbankController->SendCalculation(FDefbankCounterId, StoredReportAsJson(storedReport));
    }
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrrMain.setRawReportData", e.what());
  }
}

// The answer has three forms: an empty map when there is no controller, one entry from port
// caption to device name, or no value at all after an error.
void TIntegrations::hndNoeOnGetDevice(std::optional<std::map<std::string, std::string>>& data) {
  try {
    std::map<std::string, std::string> devices;
    TDevController* controller = FDevController ? FDevController() : nullptr;
    if (controller) {
      const TRS232* worker = controller->Rs232();
      if (!worker) throw std::runtime_error("device rs232 unassigned");
      devices[worker->PortCaption()] = controller->DeviceName();
    }
    data = std::move(devices);
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrrMain.hndNoeOnGetDevice", e.what());
    data.reset();
  }
}

// Reports 0 for an open line, 1 for a closed one and 3 when no device controller exists. The
// message text is left empty in each case.
void TIntegrations::hndNoeOnGetStatus(const std::string& idDevice, uint8_t& status,
                                      std::string& statusMsg) {
  statusMsg.clear();
  try {
    TDevController* controller = FDevController ? FDevController() : nullptr;
    if (!controller) {
      status = 3;
      return;
    }
    const TRS232* worker = controller->Rs232();
    if (!worker) throw std::runtime_error("device rs232 unassigned");
    status = worker->Active() ? 0 : 1;
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrrMain.hndNoeOnGetStatus", e.what());
  }
}

void TIntegrations::hndNoeOnGetResult(const std::string& idDevice, std::string& jsonReports,
                                      uint8_t& count) {
  constexpr const char* kSource = "TfrrMain.hndNoeOnGetResult";
  jsonReports.clear();
  count = 0;
  try {
    // Starts as a complete answer with an empty result list, so a client asking while nothing is
    // pending still gets valid JSON, with count 0.
    nlohmann::json answer = {{"id", idDevice}, {"result", nlohmann::json::array()}};
    // Reading does not use the result up: the id stays pending until hndNoeOnClearResult, so a
    // repeated request gets the same report.
    const int32_t pending = FStore.LastAddedReportId();
    if (pending > 0) {
      const TCalculating* report =
          FLastStored && FLastStored->id == pending ? FLastStored.get() : nullptr;
      // Only a result stored before this object knew of it is read back (the database's answer
      // then holds the NOE client, which asks again).
      std::unique_ptr<TCalculating> read;
      if (!report) {
        read = TDBAdapter::ReportAsObject(FQuery, pending);
        // FQuery is shared with other code, so it is closed as soon as the report has been read
        // into its own object.
        FQuery.Close();
        report = read.get();
      }
      if (report) {
        AddToLog(llDebug, kSource, "got complete report from db, id=%d", {report->id});
        // Counts reports, not lines: a report with five denominations gives count 1 and five
        // entries in the result list.
        count = report->data.items.empty() ? 0 : 1;
        for (const TCalculatingDenomItem& item : report->data.items) {
          answer["result"].push_back({{"curr", report->data.currency},
                                      {"denom", NoeNumber(item.denom)},
                                      {"fit", NoeNumber(item.fit)},
                                      {"unfit", NoeNumber(item.unfit)}});
        }
      }
    }
    jsonReports = answer.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    AddToLog(llDebug, kSource, jsonReports);
  } catch (const std::exception& e) {
    AddToLog(llError, kSource, e.what());
    // After an error the text is empty, unlike the JSON with an empty list that means nothing is
    // pending.
    jsonReports.clear();
    count = 0;
  }
}

void TIntegrations::NoteStored(const TCalculating& storedReport) {
  // The result is the report inserted last; a correction of it replaces the copy, and one of an
  // older report leaves it alone.
  const bool pending = storedReport.id == FStore.LastAddedReportId();
  // Relies on the store having recorded the new id already. With report 8 pending, storing 8
  // replaces the copy and correcting 5 changes nothing. Once 8 has been cleared, the second test
  // still keeps its copy current.
  if (pending || (FLastStored && FLastStored->id == storedReport.id))
    FLastStored = std::make_unique<TCalculating>(storedReport);
}

void TIntegrations::hndNoeOnClearResult() {
  // FLastStored may stay, since hndNoeOnGetResult uses the copy only when its id equals the
  // pending one.
  FStore.ResetLastAddedReportId();
}

void TIntegrations::sblbNoeStatusClick() {
  const int32_t pending = FStore.LastAddedReportId();
  // A pending id counts only while a server object exists; without one the message says that
  // nothing is queued.
  const std::string text = FNovumServer && pending > 0
                               ? Format("Raport w kolejce do wysłania, id: %d", {pending})
                               : std::string("Brak raportów w kolejce do wysłania");
  FDialogs.ShowMessage(TMsgKind::Information, text, TMsgButtons::Ok, TMsgAnswer::Ok);
}

void TIntegrations::StopNovumServerAtLogout() {
  try {
    // With no server the label is left as it was.
    if (!FNovumServer) return;
    FNovumServer.reset();
    FUi.SetNoeStatusText(kNoeStatusOff);
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrrMain.logout stop server integration", e.what());
  }
}

// Releasing is enough to stop the export, because ForwardReport tests the pointer before each use.
void TIntegrations::ReleaseSoftNetController() {
  FSoftNetController.reset();
}

// Leaves the status label alone, unlike StopNovumServerAtLogout.
void TIntegrations::ReleaseNovumServer() {
  FNovumServer.reset();
}

// The counter id survives this call and is cleared by the next createDefbankIntegration.
void TIntegrations::ReleaseDefbankController() {
  FDefbankController.reset();
}

}  // namespace vk
