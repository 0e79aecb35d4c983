#include "app/report_reception.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>

#include "app/app_ui.h"
#include "app/integrations.h"
#include "app/reception_ui.h"
#include "app/report_spooler.h"
#include "base/ascii_case.h"
#include "base/codepage.h"
#include "base/format.h"
#include "base/log.h"
#include "base/text_utf.h"
#include "base/ui_dispatch.h"
#include "config/configuration.h"
#include "device/device_types.h"
#include "device/regex.h"
#include "device/rs232.h"
#include "device/ukx22.h"
#include "model/calculating.h"
#include "platform/serial_ports.h"
#include "storage/db_time.h"
#include "storage/report_store.h"
#include "storage/sql.h"
#include "storage/suspect_list.h"

namespace vk {

namespace {

constexpr const char* kPortTitleConnected = "Połączono z ";
constexpr const char* kPortTitleDisconnected = "Połącz z portem COM";
// After a loss the entry is the command that connects again; the state is the status bar's,
// the port and the reason are in the hint.
constexpr const char* kPortTitleLost = "Połącz ponownie z portem COM";
constexpr const char* kStatusConnected = "Połączono";
constexpr const char* kStatusLost = "Rozłączono";
constexpr const char* kManualReadNotConnected =
    "Brak połączenia z urządzeniem. Wybierz „Połącz z portem COM” w menu Ustawienia, a potem "
    "pobierz raport ponownie.";
constexpr const char* kManualReadFailed =
    "Nie udało się pobrać raportu z urządzenia. Sprawdź, czy urządzenie jest włączone i "
    "podłączone, połącz się ponownie i pobierz raport jeszcze raz.";
constexpr const char* kChooseDevice = "Wybierz urządzenie z menu Urządzenie.";
constexpr const char* kOutboxNote = "Zapisano lokalnie – wyślę do bazy, gdy będzie dostępna";

// A whole decimal number, as the device setting holds it.
bool ParseDeviceNumber(const std::string& text, int& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  // std::from_chars accepts no leading plus, so it is skipped by hand.
  if (first != last && *first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, value);
  // The whole text must be used up: "8" and "+8" give 8, while "", "+", " 8" and "8a" fail. For
  // "8a" value has already been written, so callers must look at the result first.
  return first != last && ec == std::errc() && end == last;
}

// What a database error means, in the cashier's words.
std::string DatabaseFailureText(const std::string& failure) {
  static const std::pair<const char*, const char*> kMeanings[] = {
      {"locked", "baza danych jest zajęta przez inny program"},
      {"busy", "baza danych jest zajęta przez inny program"},
      {"readonly", "baza danych jest tylko do odczytu"},
      {"read-only", "baza danych jest tylko do odczytu"},
      {"disk I/O", "błąd odczytu lub zapisu dysku"},
      {"full", "brak miejsca na dysku"},
      {"malformed", "plik bazy danych jest uszkodzony"},
      {"corrupt", "plik bazy danych jest uszkodzony"},
  };
  for (const auto& [word, meaning] : kMeanings)
    if (failure.find(word) != std::string::npos) return meaning;
  return "błąd bazy danych (szczegóły w dzienniku programu)";
}

std::string OtherModelMessage(const std::string& printedBy, const std::string& chosen) {
  return "Plik zawiera raport z urządzenia " + printedBy + ", a wybrane urządzenie to " + chosen +
         ". Wybierz właściwe urządzenie w menu Urządzenie i wczytaj plik ponownie.";
}

// Gives the size with one decimal and a decimal comma: 2621440 bytes become "2,5".
std::string TooLargeFileMessage(const ETextFileTooLarge& e) {
  char size[32];
  std::snprintf(size, sizeof size, "%.1f", static_cast<double>(e.Size()) / (1024.0 * 1024.0));
  std::string mb = size;
  for (char& c : mb)
    if (c == '.') c = ',';
  // u8string yields char8_t, which a std::string cannot append directly, so the name is copied
  // through iterators.
  const auto name = e.File().filename().u8string();
  std::string text = "Plik „";
  text.append(name.begin(), name.end());
  text.append("” ma ").append(mb).append(
      " MB i nie jest raportem z liczarki (raport ma najwyżej 1 MB). Plik nie został wczytany.");
  return text;
}

// Whether the parser found anything of a report in the text: a denomination line, a sum, or the
// machine's date, time or number. Noise that merely ends like a report finds none of them.
bool HasReportContent(const std::string& document) {
  const std::unique_ptr<TCalculating> report = ReportFromJson(document);
  const TCalculatingHeader& h = report->header;
  return !report->data.items.empty() || !report->summary.amount.empty() || !h.date.empty() ||
         !h.time.empty() || (!h.machineId.empty() && h.machineId != "BRAK");
}

constexpr const char* kNoReportContent = "no report content in the received text";

// What the cashier is told of a received text that was set aside instead of becoming a report.
std::string RefusalNotice(const std::string& reason) {
  if (reason == kNoReportContent)
    return "Odebrany tekst nie zawiera nominałów, kwot ani danych urządzenia, więc nie jest "
           "raportem. Tekst jest zachowany w folderze danych.";
  if (reason == kKx22PluxeeDisabledMessage)
    return "Odebrano raport bonów Pluxee, ale ich obsługa jest wyłączona w ustawieniach";
  if (reason == kKx22DinoDisabledMessage)
    return "Odebrano raport bonów DINO, ale ich obsługa jest wyłączona w ustawieniach";
  return "Odebranego tekstu nie można odczytać jako raportu: " + reason +
         ". Tekst jest zachowany w folderze danych.";
}

// A parser of deviceType as the settings of now have it (the KX-22's voucher kinds); no line is
// opened.
std::unique_ptr<TDevController> ParserFor(int deviceType, const TConfiguration& configuration) {
  const bool kx22 = deviceType == 8;
  return CreateDevController(deviceType, "COM1", false,
                             kx22 && configuration.Kx22DinoVouchersEnabled(),
                             kx22 && configuration.Kx22PluxeeVouchersEnabled());
}

// What the cashier is told when a kept text still gives no report.
std::string StillRefusedMessage(const std::string& reason) {
  if (reason == kNoReportContent)
    return "Ten tekst nadal nie zawiera nominałów, kwot ani danych urządzenia.";
  if (reason == kKx22PluxeeDisabledMessage)
    return "To raport bonów Pluxee, a ich obsługa jest nadal wyłączona w ustawieniach.";
  if (reason == kKx22DinoDisabledMessage)
    return "To raport bonów DINO, a ich obsługa jest nadal wyłączona w ustawieniach.";
  return "Tekstu nadal nie można odczytać jako raportu: " + reason + ".";
}

// The range is tested before the cast to uint8_t; otherwise 256 would wrap to 0 and be shown under
// the name of type 0.
std::string DeviceName(int deviceType) {
  return deviceType >= 0 && deviceType <= 255
             ? TDevController::DeviceNameByType(static_cast<uint8_t>(deviceType))
             : std::string(kNoDeviceName);
}

}  // namespace

std::string RefusalReasonText(const std::string& reason) {
  if (reason == kNoReportContent) return "Tekst nie zawiera nominałów, kwot ani danych urządzenia";
  return reason;
}

std::string LoadTextFileAsCrLfLines(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(Format("Cannot open file \"%s\"", {file.string()}));
  // At most one byte more than a report may have: enough to refuse a file of any size.
  std::string bytes;
  char chunk[64 * 1024];
  while (bytes.size() <= kMaxReportTextBytes && in) {
    in.read(chunk, static_cast<std::streamsize>(
                       std::min(sizeof chunk, kMaxReportTextBytes + 1 - bytes.size())));
    bytes.append(chunk, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) throw std::runtime_error(Format("Cannot read file \"%s\"", {file.string()}));
  if (bytes.size() > kMaxReportTextBytes) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    throw ETextFileTooLarge(file, ec ? bytes.size() : size);
  }

  std::string text;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    text = MakeValidUtf8(std::string_view(bytes).substr(3));
  } else if (bytes.starts_with("\xFF\xFE")) {
    text = Utf16BytesToUtf8(std::string_view(bytes).substr(2), false);
  } else if (bytes.starts_with("\xFE\xFF")) {
    text = Utf16BytesToUtf8(std::string_view(bytes).substr(2), true);
  } else {
    text = DecodeCp1250(bytes);
  }
  return dev::CrLfLines(text, true);
}

ETextFileTooLarge::ETextFileTooLarge(const std::filesystem::path& file, uintmax_t size)
    : std::runtime_error(Format("file \"%s\" has %d bytes, more than a counting report can have",
                                {file.string(), static_cast<int64_t>(size)})),
      FFile(file),
      FSize(size) {}

TReportReception::TReportReception(TConfiguration& configuration, TSqlQuery& query,
                                   TReportSpooler& spooler, TCurrentUserId currentUserId,
                                   IReceptionUi& ui, IAppDialogs& dialogs,
                                   TIntegrations* integrations)
    : FConfiguration(configuration),
      FQuery(query),
      FSpooler(spooler),
      FCurrentUserId(std::move(currentUserId)),
      FUi(ui),
      FDialogs(dialogs),
      FIntegrations(integrations) {
  if (FIntegrations) FIntegrations->SetDevControllerSource([this] { return FDevController.get(); });
  FSpooler.SetOnStored([this](const TCalculating& report, const TSpoolEntry& entry) {
    hndOnSpoolStored(report, entry);
  });
  FSpooler.SetOnCountChanged([this](size_t count) { hndOnSpoolCount(count); });
  FSpooler.SetOnSetAsideChanged([this](size_t count) { FUi.SetRefusedTexts(count); });
}

TReportReception::~TReportReception() {
  ReleaseDevController();
  FSpooler.SetOnStored(nullptr);
  FSpooler.SetOnCountChanged(nullptr);
  FSpooler.SetOnSetAsideChanged(nullptr);
  if (FIntegrations) FIntegrations->SetDevControllerSource(nullptr);
}

void TReportReception::hndOnSpoolStored(const TCalculating& report, const TSpoolEntry& entry) {
  if (FIntegrations) FIntegrations->NoteStored(report);
  // The integrations get the report as the parser read it (direction -1, no remark): the
  // peers' formats are made for that, not for the cashier's corrections.
  if (entry.ForwardWhenStored() && FIntegrations)
    FIntegrations->ForwardReport(*ReportFromJson(entry.ForwardedDocument()));
  // Background mode keeps the window locked; the list is read again at the login.
  if (FAfterReport == TAfterReport::Editor) FUi.RefreshReportList();
}

void TReportReception::ForwardAfterIntegrations(
    std::vector<std::unique_ptr<TCalculating>> reports) {
  // The reports wait here, owned by this object, until prepareDefaultDevice has set up the
  // integrations and forwards them in the order they were added.
  for (auto& report : reports) FForwardLater.push_back(std::move(report));
}

int ParseKeptTexts(TReportSpooler& spooler, const TConfiguration& configuration) {
  int parsed = 0;
  for (TSpoolEntry& entry : spooler.Spool().List()) {
    if (!entry.document.empty() || entry.rawText.empty()) continue;
    try {
      entry.document = ParserFor(entry.deviceType, configuration)->LoadData(entry.rawText);
      spooler.Update(entry);
      ++parsed;
    } catch (const std::exception& e) {
      AddToLog(llError, "TfrrMain.parseKeptTexts", "report %s refused: %s", {entry.key, e.what()});
      spooler.SetAside(entry.key, e.what());
    }
  }
  if (parsed > 0)
    AddToLog(llInfo, "TfrrMain.parseKeptTexts", "texts kept before parsing, parsed now: %d",
             {parsed});
  return parsed;
}

void TReportReception::hndOnSpoolCount(size_t count) {
  // Three cases follow: an empty spool clears the note and both flags, an unreachable database
  // shows the note once, and another reason for waiting sends one tray message. FTrayTold holds
  // until the count is back at 0, so counts of 1, 2 and 3 in a row give a single message.
  FUi.SetUnsavedReports(count);
  if (count == 0) {
    FTrayTold = false;
    if (FOutboxNoteShown) FUi.SetOutboxNote("");
    FOutboxNoteShown = false;
    return;
  }
  // An unreachable database is no failed store: the reports are kept, and go by themselves.
  if (FSpooler.WaitsForConnection()) {
    if (!FOutboxNoteShown) FUi.SetOutboxNote(kOutboxNote);
    FOutboxNoteShown = true;
    return;
  }
  if (FTrayTold) return;
  FTrayTold = true;
  FUi.ShowTrayMessage("Varnel kasjer",
                      "Nie udało się zapisać raportu w bazie danych. Raport jest zachowany i "
                      "zostanie zapisany automatycznie.");
}

void TReportReception::ShowDatabaseAway(const std::string& note, const std::string& trayText) {
  FUi.SetOutboxNote(note);
  // The outbox note is not to replace it while reports go on arriving.
  FOutboxNoteShown = true;
  FUi.ShowTrayMessage("Varnel kasjer", trayText);
}

void TReportReception::ShowDatabaseBack(const std::string& trayText) {
  FUi.SetOutboxNote("");
  FOutboxNoteShown = false;
  FUi.ShowTrayMessage("Varnel kasjer", trayText);
}

void TReportReception::hndOnKeptInOutbox(const std::string& key) {
  std::optional<TSpoolEntry> entry = FSpooler.Entry(key);
  if (!entry) return;
  AddPeerLog(llWarning, "TfrrMain.keptInOutbox", "report %s kept locally: %s",
             {key, FSpooler.LastFailure()});
  if (!FOutboxNoteShown) FUi.SetOutboxNote(kOutboxNote);
  FOutboxNoteShown = true;
  if (entry->ForwardWhenStored() && FIntegrations) {
    // Marked before it goes: a report the integrations have had must never go to them again,
    // neither when it reaches the database nor after a crash in between.
    entry->forwarded = true;
    FSpooler.Update(*entry);
    try {
      FIntegrations->ForwardReport(*ReportFromJson(entry->ForwardedDocument()));
    } catch (const std::exception& e) {
      AddToLog(llError, "TfrrMain.keptInOutbox", e.what());
    }
  }
  if (FAfterReport == TAfterReport::Editor) FUi.RefreshReportList();
}

int32_t TReportReception::CurrentUserId() const {
  // Without a user source, kNoUserId goes into the spool entry.
  return FCurrentUserId ? FCurrentUserId() : kNoUserId;
}

void TReportReception::ReleaseDevController() {
  if (!FDevController) return;
  // The worker is stopped while its controller is still whole: a report it has already taken
  // from the line is handed over while it stops and must still be parsed and stored.
  FReleasing = true;
  // Close must come before reset, because setRawReportData needs FDevController to parse a last
  // report. FReleasing keeps hndOnRsTaskError from showing this intended stop as a lost line.
  if (TRS232* worker = FDevController->Rs232()) worker->Close();
  FDevController.reset();
  FReleasing = false;
  // No line is open any more, and none is lost either.
  FLineLostShown = false;
  hndOnChangeState(false);
}

// ---------------------------------------------------------------------------------------------
// Device selection

bool TReportReception::prepareDevController(int deviceType, bool askForPort,
                                            bool backgroundReading) {
  constexpr const char* kSource = "TfrrMain.prepareDevController";
  std::string port;
  bool asTask = backgroundReading;
  try {
    port = FConfiguration.GetComPort();
    const std::string name = DeviceName(deviceType);
    AddToLog(llInfo, kSource, "device configuration: selected new device: %s, port: %s",
             {name, port});
    ReleaseDevController();
    updateDeviceControls(0, true);

    if (port.empty() || askForPort) {
      std::vector<std::string> ports;
      if (FPortEnumerator) {
        ports = FPortEnumerator();
      } else {
        platform::EnumerateComPorts(&ports);
      }
      std::string listed = "available ports: ";
      for (const std::string& p : ports) listed += p + ",";
      AddToLog(llDebug, kSource, listed);

      const bool knownDevice = deviceType >= 1 && deviceType <= 9;
      const std::optional<TPortChoice> choice = FUi.SelectPort(ports, name, port, knownDevice);
      if (!choice) return false;
      asTask = choice->useAsTask;
      FConfiguration.SetRsPortAsTask(asTask);
      FConfiguration.SaveDeviceId(std::to_string(deviceType));
      if (!EqualsNoCaseAscii(choice->port, port)) FConfiguration.SaveComPort(choice->port);
      port = choice->port;
    }
  } catch (const std::exception& e) {
    AddToLog(llError, kSource, e.what());
    return false;
  }

  try {
    const bool kx22 = deviceType == 8;
    FDevController = CreateDevController(deviceType, port, asTask,
                                         kx22 && FConfiguration.Kx22DinoVouchersEnabled(),
                                         kx22 && FConfiguration.Kx22PluxeeVouchersEnabled());
    FDeviceType = deviceType;
    updateDeviceControls(deviceType, asTask);
    // Set before the worker's first hand-over can run: that needs this very thread.
    TRS232* worker = FDevController->Rs232();
    if (!worker) throw std::runtime_error("device rs232 unassigned");
    worker->SetOnTaskNewReport([this](const std::string& text) { hndOnTaskNewReport(text); });
    worker->SetOnChangeState([this](bool active) { hndOnChangeState(active); });
    worker->SetOnRsTaskError([this](const std::string& message) { hndOnRsTaskError(message); });
    // Before the loop's first loss can be handed over, which needs this very thread.
    if (asTask) {
      worker->SetReconnectPauses(FRetryUnit, FRetryUnit * FConfiguration.ReconnectMaxSeconds());
    }
    AddToLog(llInfo, kSource, "created device %s on port %s, asTask: %s",
             {FDevController->DeviceName(), port, backgroundReading ? "-1" : "0"});
  } catch (const std::exception& e) {
    AddToLog(llError, kSource, "create device controler: %d, com: %s, asTask: %s, exception: %s",
             {deviceType, port, backgroundReading ? "True" : "False", e.what()});
    ReleaseDevController();
  }
  return true;
}

void TReportReception::updateDeviceControls(int deviceType, bool backgroundReading) {
  // Connecting by hand is off in background reading, where the worker's loop opens the port.
  // hndOnRsTaskError turns it on again when the line is lost.
  FUi.SetDeviceText(DeviceName(deviceType));
  FUi.SetDeviceChecked(deviceType);
  FUi.SetComConnectEnabled(!backgroundReading);
}

bool TReportReception::prepareDefaultDevice() {
  constexpr const char* kSource = "TfrrMain.prepareDefaultDevice";
  // The result speaks for the device alone: it is false when no device is saved or its port
  // selection is cancelled, even if the integrations start. An exception from an integration
  // leaves it as the device step set it.
  bool result = false;
  try {
    const std::string device = FConfiguration.GetDeviceId();
    if (!device.empty()) {
      AddToLog(llDebug, kSource, "found default device: %s", {device});
      int deviceType = 0;
      if (!ParseDeviceNumber(device, deviceType)) {
        throw std::runtime_error(Format("value %s is not valid device type", {device}));
      }
      // Auto-connect wins over background reading: with both settings on, this is false.
      const bool backgroundReading =
          !FConfiguration.RsAutoConnect() && FConfiguration.RsPortAsTask();
      result = prepareDevController(deviceType, false, backgroundReading);
    }
    if (FIntegrations) {
      if (FConfiguration.NoeServerActive()) {
        FIntegrations->creareNovumServer(static_cast<uint16_t>(FConfiguration.NoeServerTcpPort()));
      }
      if (FConfiguration.SoftNetActive()) {
        FIntegrations->createSoftNetController(FConfiguration.SoftNetPath());
      }
      if (FConfiguration.DefBankIntegrationActive()) FIntegrations->createDefbankIntegration();
      // The list is taken over before the first report is sent, so if ForwardReport throws, a
      // later call cannot send the earlier ones twice.
      std::vector<std::unique_ptr<TCalculating>> later = std::move(FForwardLater);
      // A moved-from vector is valid but its content is unspecified; clear makes it surely empty.
      FForwardLater.clear();
      for (const auto& report : later) FIntegrations->ForwardReport(*report);
    }
  } catch (const std::exception& e) {
    AddToLog(llError, kSource, e.what());
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Reception states

void TReportReception::SetAfterReportHandler(TAfterReport handler) {
  // The mode is stored beside the handler because other methods test it: it decides whether a new
  // entry counts as confirmed, whether the report list is refreshed and whether suspect notes go
  // to the tray.
  FAfterReport = handler;
  switch (handler) {
    case TAfterReport::Editor:
      FMethodAfterCalculating = [this](const std::string& document, bool readOnly) {
        return EditAndSaveReport(document, readOnly);
      };
      break;
    case TAfterReport::Background:
      FMethodAfterCalculating = [this](const std::string& document, bool readOnly) {
        return EditAndSaveReportInBackground(document, readOnly);
      };
      break;
    case TAfterReport::None:
      // With no handler, setRawReportData raises and logs an error before it keeps anything.
      FMethodAfterCalculating = nullptr;
      break;
  }
}

bool TReportReception::hndOnBackgroundMode(bool enable) {
  constexpr const char* kSource = "TfrrMain.hndOnBackgroundMode";
  if (!enable) {
    // Released before the handler is removed: a report handed over while the worker stops still
    // needs the background handler to be stored.
    ReleaseDevController();
    SetAfterReportHandler(TAfterReport::None);
    AddToLog(llDebug, kSource, "run in background mode: stop and destroy controller");
    return true;
  }
  // Set before the device is created, so the first report from the line already finds its handler.
  SetAfterReportHandler(TAfterReport::Background);
  if (prepareDefaultDevice()) {
    AddToLog(llDebug, kSource, "run in background mode: ok");
    return true;
  }
  AddToLog(llError, kSource, "prepareDefaultDevice() returned FALSE");
  return false;
}

// ---------------------------------------------------------------------------------------------
// Events of the serial worker

void TReportReception::hndOnChangeState(bool active) {
  // There is no worker when ReleaseDevController calls this after dropping the controller; the
  // inactive branch does without one.
  const TRS232* worker = FDevController ? FDevController->Rs232() : nullptr;
  if (active) {
    // Allows the next loss of the line to be shown again.
    FLineLostShown = false;
    FUi.SetComConnectState(true,
                           kPortTitleConnected + (worker ? worker->PortCaption() : std::string()));
    FUi.SetStatusText(kStatusConnected);
    FUi.SetStatusHint("");
    // A line that came back is read in the background again: nothing to connect by hand.
    if (worker) FUi.SetComConnectEnabled(!worker->RunAsTask());
  } else {
    FUi.SetComConnectState(false, kPortTitleDisconnected);
    FUi.SetStatusText("");
    FUi.SetStatusHint("");
  }
}

void TReportReception::hndOnRsTaskError(const std::string& message) {
  const TRS232* worker = FDevController ? FDevController->Rs232() : nullptr;
  // A worker stopped on purpose lost nothing; a loss already shown is not shown twice.
  if (FReleasing || !worker || worker->Active() || FLineLostShown) return;
  FLineLostShown = true;
  std::string reason = worker->LineError();
  if (reason.empty()) reason = message;
  const std::string& port = worker->PortCaption();
  AddToLog(llError, "TfrrMain.hndOnRsTaskError", "port %s is not connected: %s", {port, reason});
  FUi.SetComConnectState(false, kPortTitleLost);
  FUi.SetStatusText(kStatusLost);
  FUi.SetStatusHint(reason);
  FUi.SetComConnectEnabled(true);
  FUi.ShowTrayMessage("Varnel kasjer", "Utracono połączenie z urządzeniem na porcie " + port +
                                           ". Raporty nie są odbierane.");
}

void TReportReception::StopLineRetries() {
  // Does nothing without a device; otherwise the controller stays in place and only its
  // reconnecting is stopped.
  if (TRS232* worker = FDevController ? FDevController->Rs232() : nullptr) {
    worker->StopReconnecting();
  }
}

void TReportReception::hndOnTaskNewReport(const std::string& text) {
  AddPeerLog(llInfo, "TfrrMain.hndOnTaskNewReport", "received report, characters: %d",
             {Utf16Length(text)});
  setRawReportData(text);
}

// ---------------------------------------------------------------------------------------------
// The common path of a received text

void TReportReception::setRawReportData(const std::string& text) {
  constexpr const char* kSource = "TfrrMain.setRawReportData";
  try {
    if (IsDebugLogEnabled()) AddPeerLog(llData, kSource, escSpecialChars(text));
    FUi.LogToWindow(text);
    // A machine that feeds paper after its report, or a text ending in more line breaks than
    // its end of transmission, leaves line breaks alone between two ends: no editor opens for
    // them and nothing is kept.
    if (IsBlankText(text)) {
      AddPeerLog(llInfo, kSource, "text without a report ignored, characters: %d",
                 {Utf16Length(text)});
      return;
    }
    if (!FDevController) throw std::runtime_error("device controller is unassigned");
    TSpoolEntry entry = KeepReceivedText(text);
    if (entry.key.empty()) return;
    FUi.LogToWindow(entry.document);
    FReceivedKey = entry.key;
    FReceivedRaw = text;
    if (FEditorOpen && FAfterReport == TAfterReport::Editor) {
      // Another report's editor is open (one opened again after a restart, outside the serial
      // worker's hand-over): this one waits in the spool and is opened after it.
      AddToLog(llInfo, kSource, "report %s waits for the open editor", {FReceivedKey});
      FReceivedKey.clear();
      FReceivedRaw.clear();
      return;
    }
    // Before the editor, so the cashier sees the marks; after the spool, so a database that
    // cannot even be read for the check keeps nothing from being kept.
    CheckSuspectSerials(entry.document);
    FMethodAfterCalculating(entry.document, false);
    FReceivedKey.clear();
    FReceivedRaw.clear();
  } catch (const std::exception& e) {
    FReceivedKey.clear();
    FReceivedRaw.clear();
    AddPeerLog(llError, kSource, e.what());
  }
}

TSpoolEntry TReportReception::KeepReceivedText(const std::string& text) {
  constexpr const char* kSource = "TfrrMain.setRawReportData";
  // Kept before it is parsed, before the editor opens and before the database is touched:
  // whatever happens to the program from here on, the text is still there at its next start.
  TSpoolEntry entry;
  entry.received = DbDateTimeNow();
  entry.rawText = text;
  entry.deviceType = FDeviceType;
  entry.userId = CurrentUserId();
  entry.confirmed = FAfterReport != TAfterReport::Editor;
  entry = FSpooler.Keep(std::move(entry));
  std::string refusal;
  try {
    entry.document = FDevController->LoadData(text);
    if (!HasReportContent(entry.document)) {
      refusal = kNoReportContent;
    } else if (!FMethodAfterCalculating) {
      refusal = "FMethodAfterCalculating reference is unassigned";
    }
  } catch (const std::exception& e) {
    refusal = e.what();
  }
  if (!refusal.empty()) {
    // Nothing received is dropped unseen: the text stays, set aside with the reason, and the
    // cashier hears of it once until a report goes through again.
    FSpooler.SetAside(entry.key, refusal);
    AddPeerLog(llError, kSource, refusal);
    if (!FRefusalTold) FUi.ShowTrayMessage("Varnel kasjer", RefusalNotice(refusal));
    FRefusalTold = true;
    return {};
  }
  FRefusalTold = false;
  FSpooler.Update(entry);
  return entry;
}

std::string TReportReception::ParseSetAsideAgain(const std::string& key) {
  constexpr const char* kSource = "TfrrMain.parseSetAsideAgain";
  std::optional<TSpoolEntry> kept;
  for (TSpoolEntry& e : FSpooler.SetAsideEntries())
    if (e.key == key) kept = std::move(e);
  if (!kept) return "Tego tekstu już nie ma: został usunięty albo odczytany ponownie.";
  if (kept->rawText.empty()) return StillRefusedMessage(kept->refusal);
  if (!FMethodAfterCalculating || FEditorOpen)
    return "Tekstu nie można teraz odczytać: najpierw zamknij otwarty raport.";
  TSpoolEntry entry = *kept;
  // A text kept without its model is read by the model chosen now.
  if (entry.deviceType == 0) entry.deviceType = FDeviceType;
  try {
    entry.document = ParserFor(entry.deviceType, FConfiguration)->LoadData(entry.rawText);
    if (!HasReportContent(entry.document)) throw std::runtime_error(kNoReportContent);
  } catch (const std::exception& e) {
    AddToLog(llWarning, kSource, "kept text %s still refused: %s", {key, e.what()});
    return StillRefusedMessage(e.what());
  }
  AddToLog(llInfo, kSource, "kept text %s read again as a report of %s, received %s",
           {key, DeviceName(entry.deviceType), entry.received});
  // Back among the received reports under its own key before the kept copy goes: a run that
  // ends in between has it twice, and the committed key keeps it from being stored twice.
  entry.refusal.clear();
  entry.parsed.clear();
  entry.changes.clear();
  entry.userId = CurrentUserId();
  entry.confirmed = FAfterReport != TAfterReport::Editor;
  entry.forward = true;
  entry.forwarded = false;
  FSpooler.Keep(entry);
  FSpooler.RemoveSetAside(key);
  FReceivedKey = key;
  FReceivedRaw = entry.rawText;
  CheckSuspectSerials(entry.document);
  FMethodAfterCalculating(entry.document, false);
  FReceivedKey.clear();
  FReceivedRaw.clear();
  return {};
}

bool TReportReception::DeleteSetAside(const std::string& key) {
  if (!FSpooler.RemoveSetAside(key)) return false;
  AddToLog(llWarning, "TfrrMain.deleteSetAside", "kept text %s deleted by user %d",
           {key, CurrentUserId()});
  return true;
}

int TReportReception::CheckSuspectSerials(const std::string& document) {
  constexpr const char* kSource = "TfrrMain.checkSuspectSerials";
  // Returns the number of notes found on the suspect list, 0 without a list. Standard exceptions
  // end here in the log, so a failed check does not stop the report from reaching its handler.
  if (!FSuspects) return 0;
  int found = 0;
  try {
    const std::unique_ptr<TCalculating> report = ReportFromJson(document);
    // marks runs parallel to serialNo: with false, true, true the second and third notes are
    // logged and the result is 2.
    const std::vector<bool> marks = FSuspects->Match(report->serialNo);
    const std::string device = FDevController ? FDevController->DeviceName() : kNoDeviceName;
    for (size_t i = 0; i < marks.size(); ++i) {
      if (!marks[i]) continue;
      ++found;
      const TCalculatingSerialNo& s = report->serialNo[i];
      AddToLog(llWarning, kSource,
               "suspect banknote: serial number %s, currency %s, denomination %s, device %s, "
               "machine %s",
               {s.serialNo, s.currency, s.denom, device, report->header.machineId});
    }
    // The tray is used only in background mode, where no editor opens to show the marks.
    if (found > 0 && FAfterReport == TAfterReport::Background) FUi.NotifySuspectReport(found);
  } catch (const std::exception& e) {
    AddToLog(llError, kSource, e.what());
  }
  return found;
}

// Makes control and non-ASCII characters visible in the log: "A" followed by CR and LF becomes
// "A[13][10]", and "ł" becomes "[322]". It works on UTF-16 units, so a character outside the basic
// plane gives two numbers.
std::string TReportReception::escSpecialChars(const std::string& text) {
  std::string result;
  try {
    result.reserve(text.size() + text.size() / 4);
    const auto appendUnit = [&result](uint32_t unit) {
      if (unit < 32 || unit > 126) {
        result += "[" + std::to_string(unit) + "]";
      } else {
        result += static_cast<char>(unit);
      }
    };
    for (char16_t unit : Utf8ToUtf16(text)) appendUnit(unit);
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrrMain.escSpecialChars", e.what());
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// After-report handlers

bool TReportReception::EditAndSaveReport(const std::string& document, bool readOnly) {
  constexpr const char* kSource = "TfrrMain.EditAndSaveReport";
  // A received report is in the spool already; a stored one opened from the list gets its
  // entry when the cashier confirms a correction.
  const bool received = !FReceivedKey.empty();
  std::string key = FReceivedKey;
  const std::string raw = FReceivedRaw;
  bool confirmed = false;
  bool result = false;
  TSqlQuery* history = nullptr;
  try {
    std::unique_ptr<TCalculating> report = ReportFromJson(document);
    AddToLog(llDebug, kSource, document);
    std::vector<std::string> changes;
    if (report->id > 0) history = &FQuery;
    if (received) FSpooler.Hold(key);

    const TConfirmReport confirm = [&]() -> std::string {
      TSpoolEntry entry;
      entry.key = key;
      entry.received = DbDateTimeNow();
      entry.rawText = raw;
      entry.document = ReportToJson(*report);
      if (received) entry.parsed = document;
      entry.changes = changes;
      entry.userId = CurrentUserId();
      entry.confirmed = true;
      entry.forward = received;
      if (key.empty()) {
        key = FSpooler.Keep(std::move(entry)).key;
        FSpooler.Hold(key);
      } else {
        FSpooler.Update(entry);
      }
      confirmed = true;
      const std::string failure = FSpooler.StoreNow(key);
      if (failure.empty()) return {};
      if (FSpooler.RefusedForContent()) {
        AddToLog(llError, kSource, failure);
        return "Raportu nie można zapisać: " + failure + ". Popraw raport albo go odrzuć.";
      }
      if (FSpooler.WaitsForConnection()) {
        hndOnKeptInOutbox(key);
        return {};
      }
      AddToLog(llError, kSource, failure);
      // The library's own words stay in the log; the cashier reads what they mean.
      return "Nie udało się zapisać raportu: " + DatabaseFailureText(failure) +
             ". Raport jest zachowany i zostanie zapisany automatycznie.";
    };
    int outcome = kEditorNone;
    bool discarded = false;
    for (;;) {
      FEditorOpen = true;
      outcome = FUi.ShowReportDetails(report.get(), readOnly, &changes, history, confirm);
      FEditorOpen = false;
      // Only a cancel of a received report that was never confirmed asks; the program ending
      // asks nothing and keeps it.
      if (outcome != kEditorCancel || !received || confirmed || FClosing) break;
      discarded = AskDiscardReceived();
      if (discarded) break;
    }
    if (history) FQuery.Close();
    if (outcome == kEditorOk) {
      result = true;
    } else if (received && !confirmed && discarded) {
      AddToLog(llWarning, kSource, "report edit form was canceled by user");
      FSpooler.Discard(key);
    } else if (received && !confirmed) {
      // Closed with the program, or no editor to show it in: it waits for a person.
      AddToLog(llWarning, kSource, "received report %s kept unconfirmed", {key});
    } else {
      // Confirmed once and refused by the database: it waits in the spool, as the cashier was
      // told.
      AddToLog(llWarning, kSource, "report edit form was canceled by user");
    }
  } catch (const std::exception& e) {
    FEditorOpen = false;
    AddToLog(llError, kSource, e.what());
    if (history) FQuery.Close();
    result = false;
  }
  if (!key.empty()) FSpooler.Release(key);
  return result;
}

bool TReportReception::AskDiscardReceived() {
  return FDialogs.ShowMessage(TMsgKind::Confirmation, kDiscardReceivedQuestion, TMsgButtons::YesNo,
                              TMsgAnswer::No) == TMsgAnswer::Yes;
}

void TReportReception::PrepareToClose() {
  FClosing = true;
}

void TReportReception::ScheduleReopenUnconfirmed() {
  IUiDispatcher* dispatcher = UiDispatcher();
  std::weak_ptr<TReportReception*> alive = FAlive;
  const bool posted = dispatcher && dispatcher->Post([alive] {
    if (const auto self = alive.lock()) (*self)->ReopenUnconfirmed();
  });
  if (!posted) ReopenUnconfirmed();
}

void TReportReception::ReopenUnconfirmed() {
  if (FAfterReport != TAfterReport::Editor || FEditorOpen || FReopening) return;
  FReopening = true;
  // Each entry is offered once per login: one the cashier leaves open again waits for the next.
  std::set<std::string> offered;
  while (!FClosing && FAfterReport == TAfterReport::Editor) {
    std::optional<TSpoolEntry> next;
    for (TSpoolEntry& e : FSpooler.Unconfirmed()) {
      if (offered.insert(e.key).second) {
        next = std::move(e);
        break;
      }
    }
    if (!next) break;
    AddToLog(llInfo, "TfrrMain.reopenUnconfirmed", "received report %s opened again, received %s",
             {next->key, next->received});
    FDialogs.ShowMessage(TMsgKind::Information, kUnconfirmedNotice, TMsgButtons::Ok,
                         TMsgAnswer::Ok);
    FReceivedKey = next->key;
    FReceivedRaw = next->rawText;
    EditAndSaveReport(next->document, false);
    FReceivedKey.clear();
    FReceivedRaw.clear();
  }
  FReopening = false;
}

bool TReportReception::EditAndSaveReportInBackground(const std::string& document, bool) {
  constexpr const char* kSource = "TfrrMain.EditAndSaveReportInBackground";
  try {
    AddPeerLog(llDebug, kSource, document);
    std::string key = FReceivedKey;
    if (key.empty()) {
      TSpoolEntry entry;
      entry.received = DbDateTimeNow();
      entry.document = document;
      entry.userId = CurrentUserId();
      entry.confirmed = true;
      key = FSpooler.Keep(std::move(entry)).key;
    }
    const std::string failure = FSpooler.StoreNow(key);
    if (failure.empty()) return true;
    // Set aside with its reason by the spooler: kept for a person, but not stored.
    if (FSpooler.RefusedForContent()) {
      AddToLog(llError, kSource, failure);
      return false;
    }
    if (FSpooler.WaitsForConnection()) {
      hndOnKeptInOutbox(key);
      return true;
    }
    AddToLog(llError, kSource, failure);
    return false;
  } catch (const std::exception& e) {
    AddToLog(llError, kSource, e.what());
    return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Actions

void TReportReception::actGetReport() {
  constexpr const char* kSource = "TfrrMain.actGetReportExecute";
  try {
    TRS232* worker = FDevController ? FDevController->Rs232() : nullptr;
    if (!worker) {
      AddToLog(llDebug, kSource, "device controller or device rs232 unassigned");
      FDialogs.ShowMessage(TMsgKind::Warning, kChooseDevice, TMsgButtons::Ok, TMsgAnswer::Ok);
      return;
    }
    if (worker->RunAsTask()) {
      FDialogs.ShowMessage(TMsgKind::Information,
                           "Urządzenie jest ustawione w tryb automatycznego przesyłania raportów.",
                           TMsgButtons::Ok, TMsgAnswer::Ok);
      return;
    }
    const std::optional<std::string> bytes = FUi.GetSerialData(FDevController->RsEOT(), worker);
    if (bytes) {
      setRawReportData(DecodeCp1250(*bytes));
    } else {
      // The wait window has no buttons: it ends without a report only when the read failed.
      AddToLog(llWarning, kSource, "frmComData return not mrOK result");
      FDialogs.ShowMessage(TMsgKind::Warning, kManualReadFailed, TMsgButtons::Ok, TMsgAnswer::Ok);
    }
  } catch (const std::exception& e) {
    AddToLog(llError, kSource, e.what());
    // Most often the line was never opened ("Połącz z portem COM"); the cashier must not be
    // left waiting for a report that nothing reads.
    const TRS232* worker = FDevController ? FDevController->Rs232() : nullptr;
    FDialogs.ShowMessage(TMsgKind::Warning,
                         worker && !worker->Active() ? kManualReadNotConnected : kManualReadFailed,
                         TMsgButtons::Ok, TMsgAnswer::Ok);
  }
}

void TReportReception::actGetReportFromText() {
  try {
    // The text would be read only to be refused: no controller parses it.
    if (!FDevController) {
      AddToLog(llDebug, "TfrrMain.actGetReportFromTextExecute", "device controller unassigned");
      FDialogs.ShowMessage(TMsgKind::Warning, kChooseDevice, TMsgButtons::Ok, TMsgAnswer::Ok);
      return;
    }
    std::string text;
    if (const std::optional<std::filesystem::path> file = FUi.ChooseTextFile()) {
      try {
        text = LoadTextFileAsCrLfLines(*file);
      } catch (const ETextFileTooLarge& e) {
        AddToLog(llWarning, "TfrrMain.actGetReportFromTextExecute", e.what());
        FDialogs.ShowMessage(TMsgKind::Warning, TooLargeFileMessage(e), TMsgButtons::Ok,
                             TMsgAnswer::Ok);
        return;
      }
    }
    if (text.empty()) {
      FUi.LogToWindow("BŁĄD!");
      return;
    }
    FUi.LogToWindow(text);
    // Another model's printout would be read by the wrong parser into a report that looks
    // whole but is not (the title of the chosen model, no device date or time).
    const std::string chosen = FDevController->DeviceName();
    if (const std::optional<std::string> other = PrintedByOtherModel(text, chosen)) {
      AddToLog(llWarning, "TfrrMain.actGetReportFromTextExecute",
               "the file holds a report of %s, the device is %s", {*other, chosen});
      FDialogs.ShowMessage(TMsgKind::Warning, OtherModelMessage(*other, chosen), TMsgButtons::Ok,
                           TMsgAnswer::Ok);
      return;
    }
    setRawReportData(text);
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrrMain.actGetReportFromTextExecute", e.what());
  }
}

void TReportReception::actComConnect() {
  TRS232* worker = FDevController ? FDevController->Rs232() : nullptr;
  if (!worker) {
    AddToLog(llDebug, "TfrrMain.actComConnectExecute", "device controller unassigned");
    FDialogs.ShowMessage(TMsgKind::Warning, kChooseDevice, TMsgButtons::Ok, TMsgAnswer::Ok);
    return;
  }
  if (worker->Active()) return;
  // The background loop owns the port of its worker: it is asked to open it, not bypassed.
  if (worker->RunAsTask()) {
    worker->ReconnectNow();
  } else {
    worker->SetActive(true);
  }
}

void TReportReception::actDevice(int deviceType) {
  // The port window always opens, with the saved port preselected. Its choice replaces the false
  // passed here, and the confirmed device becomes the one prepareDefaultDevice starts next time.
  prepareDevController(deviceType, true, false);
}

}  // namespace vk
