// The road of a report: device selection, reception from a real pseudo-terminal in background
// mode, the text-file and manual roads, the editor and the background store into a real
// database, and what is left behind when a report is refused or cannot be stored.
#include "app/report_reception.h"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/reception_fixture.h"
#include "base/text_utf.h"
#include "device/device_types.h"

namespace vk {
namespace {

long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

using namespace test;
namespace fs = std::filesystem;

constexpr int kKx12 = 7;

TEST_F(ReceptionTest, BackgroundModeBeforeAnyLoginStoresWithoutUserAndWithoutEditor) {
  Pty pty;
  Start(BackgroundIni(kKx12, pty.path()));
  ASSERT_TRUE(OnUiGet<bool>([&] { return reception->hndOnBackgroundMode(true); }));
  EXPECT_TRUE(log.Has(llInfo,
                      "TfrrMain.prepareDevController - created device Varnel KX-12 on "
                      "port " +
                          pty.path() + ", asTask: -1"));
  ASSERT_TRUE(WaitOnUi([&] { return ui.statusText == "Połączono"; }));
  OnUi([&] {
    EXPECT_EQ(reception->AfterReportHandler(), TAfterReport::Background);
    EXPECT_EQ(ui.deviceText, "Varnel KX-12");
    EXPECT_EQ(ui.checkedDevice, kKx12);
    EXPECT_FALSE(ui.comEnabled);  // nothing to connect by hand while the worker reads
    EXPECT_TRUE(ui.comChecked);
    EXPECT_EQ(ui.comCaption, "Połączono z " + pty.path());
  });

  const std::string report = Kx12Report(1);
  pty.Write(report);
  ASSERT_TRUE(WaitUntil([&] { return RowCount() == 1; }));

  const std::vector<StoredRow> rows = Rows();
  EXPECT_TRUE(rows[0].noUser);
  EXPECT_EQ(rows[0].direction, kDirectionUnknown);
  EXPECT_EQ(HeaderTime(rows[0]), "00:00:01");
  EXPECT_EQ(Count("report_changes"), 0);  // no editor, so no change history
  OnUi([&] {
    EXPECT_EQ(ui.editorShown, 0);
    EXPECT_EQ(ui.refreshes, 0);
    // The received text and then its document went to the debug window.
    ASSERT_GE(ui.debugWindow.size(), 2u);
    EXPECT_EQ(ui.debugWindow[0].substr(0, 20), DecodeCp1250(report).substr(0, 20));
    EXPECT_EQ(ui.debugWindow[1].rfind("{\"time\":", 0), 0u);
  });
  EXPECT_TRUE(log.HasPrefix(llInfo, "TfrrMain.hndOnTaskNewReport - received report, characters: "));
}

TEST_F(ReceptionTest, ReportsSentBackToBackAreEachStoredOnceInOrder) {
  const int reports = Sanitized() ? 60 : 500;
  Pty pty;
  Start(BackgroundIni(kKx12, pty.path()));
  ASSERT_TRUE(OnUiGet<bool>([&] { return reception->hndOnBackgroundMode(true); }));
  FastPolling();

  std::string all;
  for (int i = 0; i < reports; ++i) all += Kx12Report(i);
  std::thread machine([&] { pty.Write(all); });
  const bool arrived = WaitUntil([&] { return RowCount() >= static_cast<size_t>(reports); }, 120s);
  machine.join();
  ASSERT_TRUE(arrived) << RowCount() << " of " << reports;
  ASSERT_TRUE(WaitUntil([&] { return pty.Waiting() == 0; }));

  const std::vector<StoredRow> rows = Rows();
  ASSERT_EQ(rows.size(), static_cast<size_t>(reports));
  for (int i = 0; i < reports; ++i) {
    ASSERT_EQ(HeaderTime(rows[i]), TimeText(i)) << "report " << i;
    if (i > 0) {
      ASSERT_GT(rows[i].id, rows[i - 1].id);
    }
  }
  EXPECT_TRUE(log.Texts(llError).empty()) << log.Texts(llError).front();
  // Reports the database took at once were never "unsaved", and nobody was alarmed.
  EXPECT_EQ(OnUiGet<size_t>([&] { return ui.mostUnsavedReports; }), 0u);
  EXPECT_TRUE(OnUiGet<bool>([&] { return ui.trayMessages.empty(); }));
}

// sent #1, 5 MB of line noise without an end, #2 to #4: every report is stored, in order, and
// none is swallowed with the noise; the dropped noise is logged.
TEST_F(ReceptionTest, AfterNoiseWithoutAnEndTheNextReportsAreStillStored) {
  Pty pty;
  Start(BackgroundIni(kKx12, pty.path()));
  ASSERT_TRUE(OnUiGet<bool>([&] { return reception->hndOnBackgroundMode(true); }));
  FastPolling();
  std::string noise;
  while (noise.size() < 64 * 1024) noise += "SZUM \x01\x02 0123456789 abc\r\n";
  std::thread machine([&] {
    pty.Write(Kx12Report(1));
    for (size_t sent = 0; sent < 5 * 1024 * 1024; sent += noise.size()) pty.Write(noise);
    pty.Write(Kx12Report(2) + Kx12Report(3) + Kx12Report(4));
  });
  const bool arrived = WaitUntil([&] { return RowCount() >= 4; }, 60s);
  machine.join();
  ASSERT_TRUE(arrived) << RowCount();
  const std::vector<StoredRow> rows = Rows();
  ASSERT_EQ(rows.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(HeaderTime(rows[i]), TimeText(i + 1));
  EXPECT_TRUE(OnUiGet<bool>([&] { return spooler->SetAsideEntries().empty(); }));
  EXPECT_TRUE(log.HasPrefix(llWarning,
                            "TRS232.Execute - receive buffer over 1048576 bytes without end of "
                            "transmission: dropped up to the next report start, first line: SZUM"));
}

// Noise that ends like a report (a machine's paper feed, a line glitch) is no report: it is kept
// aside with its reason, never stored as an empty 0.00 report.
TEST_F(ReceptionTest, TextWithoutReportContentIsSetAsideNotStored) {
  Start("[GENERAL]\ndevice=7\nport=" + (dir.path() / "ttyNone").string() + "\ntask=0\n");
  OnUi([&] {
    ASSERT_TRUE(reception->prepareDefaultDevice());
    reception->SetAfterReportHandler(TAfterReport::Background);
    reception->setRawReportData("szum szum\r\n12345 abc\r\n");
    reception->setRawReportData(Kx12ReportText(1));
  });
  const std::vector<StoredRow> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(HeaderTime(rows[0]), "00:00:01");
  EXPECT_TRUE(
      log.Has(llError, "TfrrMain.setRawReportData - no report content in the received text"));
  // The log keeps the reason as raised; the cashier reads a Polish sentence.
  EXPECT_EQ(OnUiGet<std::vector<std::string>>([&] { return ui.trayMessages; }),
            std::vector<std::string>{"Odebrany tekst nie zawiera nominałów, kwot ani danych "
                                     "urządzenia, więc nie jest raportem. Tekst jest zachowany "
                                     "w folderze danych."});
  EXPECT_EQ(RefusalReasonText("no report content in the received text"),
            "Tekst nie zawiera nominałów, kwot ani danych urządzenia");
  size_t aside = 0;
  for (const auto& e : std::filesystem::directory_iterator(SpoolFolder()))
    aside += e.path().extension() == ".rejected";
  EXPECT_EQ(aside, 1u);
}

TEST_F(ReceptionTest, RefusedKx22ReportIsLoggedAndStoresNothing) {
  Start("[GENERAL]\ndevice=8\nport=" + (dir.path() / "ttyNone").string() +
        "\ntask=0\n[KX22DINO]\nenabled=0\n[KX22PLUXEE]\nenabled=1\n");
  OnUi([&] {
    ASSERT_TRUE(reception->prepareDefaultDevice());
    reception->SetAfterReportHandler(TAfterReport::Background);
    reception->setRawReportData(FixtureText("kx22/dino.txt"));
  });
  EXPECT_TRUE(log.Has(llError,
                      "TfrrMain.setRawReportData - Obsługa bonów DINO dla KX-22 jest "
                      "wyłączona w konfiguracji"));
  EXPECT_EQ(RowCount(), 0u);
  EXPECT_EQ(Count("report_details"), 0);
  // Nothing received is dropped unseen: the text is kept with the parser's reason and its model.
  std::vector<TSpoolEntry> aside;
  for (const auto& e : std::filesystem::directory_iterator(SpoolFolder()))
    if (e.path().extension() == ".rejected")
      aside.push_back(TFileReportSpool::EntryFromText(ReadFileBytes(e.path())));
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside[0].rawText, FixtureText("kx22/dino.txt"));
  EXPECT_EQ(aside[0].deviceType, 8);
  EXPECT_EQ(aside[0].refusal.rfind("Obsługa bonów DINO dla KX-22 jest wyłączona", 0), 0u);
  // Told once per episode, however many such texts arrive.
  OnUi([&] { reception->setRawReportData(FixtureText("kx22/dino.txt")); });
  OnUi([&] {
    EXPECT_EQ(ui.trayMessages, std::vector<std::string>{"Odebrano raport bonów DINO, ale ich "
                                                        "obsługa jest wyłączona w ustawieniach"});
  });

  // The voucher kind that is switched on goes through.
  OnUi([&] { reception->setRawReportData(FixtureText("kx22/pluxee.txt")); });
  const std::vector<StoredRow> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].mode, "Pluxee");
}

// A kept text is read again once the settings allow it, with its own model's parser, and goes
// the road of a received report: stored in background mode, the editor when somebody is logged
// in (where a cancel still asks before it is dropped). Until then it stays kept, and the cashier
// hears why; deleting removes it for good.
TEST_F(ReceptionTest, KeptTextIsReadAgainAfterASettingsChangeOrDeleted) {
  Start("[GENERAL]\ndevice=8\nport=" + (dir.path() / "ttyNone").string() + "\ntask=0\n");
  const auto keptKeys = [&] {
    std::vector<std::string> keys;
    for (const TSpoolEntry& e : spooler->SetAsideEntries()) keys.push_back(e.key);
    return keys;
  };
  std::vector<std::string> kept;
  OnUi([&] {
    ASSERT_TRUE(reception->prepareDefaultDevice());
    reception->SetAfterReportHandler(TAfterReport::Background);
    for (const char* text : {"kx22/pluxee.txt", "kx22/dino.txt", "kx22/pluxee.txt"})
      reception->setRawReportData(FixtureText(text));
    kept = keptKeys();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(ui.refusedTexts, 3u);
    EXPECT_EQ(reception->ParseSetAsideAgain(kept[0]),
              "To raport bonów Pluxee, a ich obsługa jest nadal wyłączona w ustawieniach.");
    EXPECT_EQ(keptKeys(), kept);

    configuration->SaveSettings(TSetting::Kx22Pluxee, "1");
    configuration->SaveSettings(TSetting::Kx22Dino, "1");
    EXPECT_EQ(reception->ParseSetAsideAgain(kept[0]), "");
    EXPECT_EQ(ui.refusedTexts, 2u);
    EXPECT_EQ(reception->ParseSetAsideAgain(kept[0]),
              "Tego tekstu już nie ma: został usunięty albo odczytany ponownie.");
  });
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0].mode, "Pluxee");
  EXPECT_TRUE(Rows()[0].noUser);

  userId = 1;
  OnUi([&] {
    reception->SetAfterReportHandler(TAfterReport::Editor);
    // Cancelled and dropped after the question: neither stored nor kept any more.
    ui.discardAnswer = TMsgAnswer::Yes;
    EXPECT_EQ(reception->ParseSetAsideAgain(kept[1]), "");
    EXPECT_EQ(ui.editorShown, 1);
    ui.editor = [](TCalculating*, bool, std::vector<std::string>*, TSqlQuery*) {
      return kEditorOk;
    };
    EXPECT_EQ(reception->ParseSetAsideAgain(kept[2]), "");
    EXPECT_EQ(ui.editorShown, 2);
    EXPECT_TRUE(keptKeys().empty());
    EXPECT_EQ(ui.refusedTexts, 0u);
    EXPECT_EQ(spooler->Spool().Count(), 0u);
  });
  const std::vector<StoredRow> rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].mode, "Pluxee");
  EXPECT_EQ(rows[1].user, 1);

  OnUi([&] {
    reception->setRawReportData("szum\r\n");
    ASSERT_EQ(keptKeys().size(), 1u);
    const std::string noise = keptKeys()[0];
    EXPECT_EQ(reception->ParseSetAsideAgain(noise),
              "Tekstu nadal nie można odczytać jako raportu: Raport KX-22 nie zawiera "
              "obsługiwanego trybu liczenia bonów.");
    EXPECT_TRUE(reception->DeleteSetAside(noise));
    EXPECT_FALSE(reception->DeleteSetAside(noise));
    EXPECT_EQ(ui.refusedTexts, 0u);
  });
  EXPECT_TRUE(log.HasPrefix(llWarning, "TfrrMain.deleteSetAside - kept text "));
  EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(ReceptionTest, TextFileGoesTheSameRoadInEveryEncoding) {
  Start("[GENERAL]\ndevice=1\nport=" + (dir.path() / "ttyNone").string() + "\ntask=0\n");
  OnUi([&] {
    ASSERT_TRUE(reception->prepareDefaultDevice());
    reception->SetAfterReportHandler(TAfterReport::Background);
  });

  // The KX-30 report holds "Ł" (byte 0xA3 of the machines' code page).
  const std::string cp1250 = FixtureBytes("kx30/cash_count.txt");
  const std::string utf8 = DecodeCp1250(cp1250);
  std::string utf16le = "\xFF\xFE";
  for (char16_t unit : Utf8ToUtf16(utf8)) {
    utf16le += static_cast<char>(unit & 0xFF);
    utf16le += static_cast<char>(unit >> 8);
  }
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"code page", cp1250},
      {"utf-8 with mark", "\xEF\xBB\xBF" + utf8},
      {"utf-16 with mark", utf16le},
  };
  size_t stored = 0;
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const fs::path file = dir.path() / (std::string(f.name) + ".txt");
    WriteFileBytes(file, f.bytes);
    ui.textFile = file;
    OnUi([&] { reception->actGetReportFromText(); });
    ASSERT_EQ(RowCount(), ++stored);
    const nlohmann::json doc = nlohmann::json::parse(Rows().back().data);
    EXPECT_EQ(doc["title"]["title"], "RAPORT WPŁATY");
    EXPECT_EQ(doc["data"]["items"].size(), 6u);
    OnUi([&] {
      // The text the debug window got has every line ended with CR LF.
      const std::string& shown = ui.debugWindow[ui.debugWindow.size() - 3];
      EXPECT_NE(shown.find("RAPORT WPŁATY ------\r\n"), std::string::npos);
      EXPECT_TRUE(shown.ends_with("\r\n"));
      for (size_t at = shown.find('\n'); at != std::string::npos; at = shown.find('\n', at + 1))
        ASSERT_TRUE(at > 0 && shown[at - 1] == '\r') << "bare line feed at " << at;
    });
  }

  // An empty file, or no file at all, only says so in the debug window.
  const fs::path empty = dir.path() / "empty.txt";
  WriteFileBytes(empty, "");
  for (const std::optional<fs::path>& chosen :
       {std::optional<fs::path>(empty), std::optional<fs::path>()}) {
    ui.textFile = chosen;
    OnUi([&] {
      ui.debugWindow.clear();
      reception->actGetReportFromText();
      EXPECT_EQ(ui.debugWindow, std::vector<std::string>{"BŁĄD!"});
    });
  }
  EXPECT_EQ(RowCount(), stored);
}

// A counting report is a few kilobytes: a large file is refused with a message before it is
// parsed, read no further than the limit, and nothing of it reaches the debug window.
TEST_F(ReceptionTest, ATextFileTooLargeForAReportIsRefusedWithAMessage) {
  Start("[GENERAL]\ndevice=1\nport=" + (dir.path() / "ttyNone").string() + "\ntask=0\n");
  OnUi([&] {
    ASSERT_TRUE(reception->prepareDefaultDevice());
    reception->SetAfterReportHandler(TAfterReport::Background);
  });
  const fs::path file = dir.path() / "raport.txt";
  {
    std::ofstream out(file, std::ios::binary);
    const std::string chunk(1024 * 1024, '\n');
    for (int i = 0; i < 50; ++i) out << chunk;
  }
  ui.textFile = file;
  const long peakBefore = PeakResidentKiB();
  OnUi([&] {
    ui.debugWindow.clear();
    reception->actGetReportFromText();
  });
  EXPECT_EQ(ui.messages,
            std::vector<std::string>{"Plik „raport.txt” ma 50,0 MB i nie jest raportem z "
                                     "liczarki (raport ma najwyżej 1 MB). Plik nie został "
                                     "wczytany."});
  EXPECT_TRUE(ui.debugWindow.empty());
  EXPECT_EQ(RowCount(), 0u);
  EXPECT_LT(PeakResidentKiB() - peakBefore, 16 * 1024) << "the file was read whole";

  // One byte less than the limit is still read as a text.
  fs::resize_file(file, kMaxReportTextBytes);
  EXPECT_EQ(LoadTextFileAsCrLfLines(file).size(), 2 * kMaxReportTextBytes);
  fs::resize_file(file, kMaxReportTextBytes + 1);
  EXPECT_THROW(LoadTextFileAsCrLfLines(file), ETextFileTooLarge);
}

TEST(ReceptionText, CrLfLinesFromAnyLineBreaks) {
  TempDir dir;
  const fs::path file = dir.path() / "mixed.txt";
  WriteFileBytes(file, "a\nb\r\nc\rd");
  EXPECT_EQ(LoadTextFileAsCrLfLines(file), "a\r\nb\r\nc\r\nd\r\n");
  WriteFileBytes(file, std::string("\xFE\xFF\x01\x42\x00\x0A", 6));  // UTF-16 big endian "ł\n"
  EXPECT_EQ(LoadTextFileAsCrLfLines(file), "ł\r\n");
  EXPECT_THROW(LoadTextFileAsCrLfLines(dir.path() / "none.txt"), std::runtime_error);
}

TEST(ReceptionText, EscSpecialChars) {
  const struct {
    std::string text, escaped;
  } cases[] = {
      {"Nom.\t10 ł", "Nom.[9]10 [322]"},
      {"A\r\nB", "A[13][10]B"},
      {" ~}", " ~}"},
      {"\x7F", "[127]"},
      {"WPŁATA", "WP[321]ATA"},
      {"\xF0\x9F\x98\x80", "[55357][56832]"},  // one character outside the BMP: two units
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TReportReception::escSpecialChars(c.text), c.escaped) << c.text;
  }
}

TEST_F(ReceptionTest, ReceivedTextIsLoggedEscapedAtDataLevelWhenDebugging) {
  Start("[GENERAL]\ndevice=7\nport=" + (dir.path() / "ttyNone").string() + "\ntask=0\n");
  OnUi([&] { ASSERT_TRUE(reception->prepareDefaultDevice()); });
  {
    TTestLog debug(true);
    OnUi([&] { reception->setRawReportData("Nom.\tł\r\n"); });
  }
  EXPECT_TRUE(log.Has(llData, "TfrrMain.setRawReportData - Nom.[9][322][13][10]"));
  // Without the debug switch nothing is written at Data level.
  OnUi([&] { reception->setRawReportData("again"); });
  EXPECT_EQ(log.Texts(llData).size(), 1u);
}

TEST_F(ReceptionTest, ReportThatCannotBeParsedOrStoredLeavesNothingBehind) {
  const fs::path softnet = dir.path() / "softnet";
  fs::create_directories(softnet);
  Start("[GENERAL]\ndevice=7\nport=" + (dir.path() / "ttyNone").string() +
        "\ntask=0\n[integration]\nsoftnetactive=1\nsoftnetpath=" + softnet.string() + "\n");
  const std::string text = FixtureText("kx12/report.txt");

  // No controller: nothing can parse the text.
  OnUi([&] {
    reception->SetAfterReportHandler(TAfterReport::Background);
    reception->setRawReportData(text);
  });
  EXPECT_TRUE(log.Has(llError, "TfrrMain.setRawReportData - device controller is unassigned"));

  // A controller but no after-report handler (idle).
  OnUi([&] {
    ASSERT_TRUE(reception->prepareDefaultDevice());
    reception->SetAfterReportHandler(TAfterReport::None);
    reception->setRawReportData(text);
  });
  EXPECT_TRUE(log.Has(llError,
                      "TfrrMain.setRawReportData - FMethodAfterCalculating reference is "
                      "unassigned"));

  // The document cannot be written: the report row inserted before it is rolled back.
  OnUi([&] {
    connection.Exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON report_details "
        "BEGIN SELECT RAISE(ABORT, 'disk refuses'); END");
    reception->SetAfterReportHandler(TAfterReport::Background);
    reception->setRawReportData(text);
  });
  EXPECT_TRUE(log.HasPrefix(llError, "TfrrMain.EditAndSaveReportInBackground - "));
  EXPECT_EQ(RowCount(), 0u);
  EXPECT_EQ(Count("report_details"), 0);
  EXPECT_EQ(OnUiGet<int32_t>([&] { return store->LastAddedReportId(); }), 0);
  EXPECT_TRUE(fs::is_empty(softnet));  // nothing stored, nothing forwarded

  // The refused report waited in the spool: once the database takes it again, it is stored
  // and exported without being sent again.
  EXPECT_EQ(OnUiGet<size_t>([&] { return ui.unsavedReports; }), 1u);
  OnUi([&] { connection.Exec("DROP TRIGGER refuse"); });
  ASSERT_TRUE(WaitUntil([&] { return RowCount() == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return !fs::is_empty(softnet); }));
  EXPECT_EQ(OnUiGet<size_t>([&] { return ui.unsavedReports; }), 0u);
}

TEST_F(ReceptionTest, LineThatDisappearsIsLoggedAndChoosingTheDeviceAgainRestartsReception) {
  // Published under a link: the worker's tries to reopen it never reach a pseudo-terminal that
  // is somebody else's by then.
  auto first = std::make_unique<VanishingLine>(dir.path() / "first");
  Start(BackgroundIni(kKx12, first->link().string()));
  ASSERT_TRUE(OnUiGet<bool>([&] { return reception->hndOnBackgroundMode(true); }));
  FastPolling();
  ASSERT_TRUE(first->Write(Kx12Report(1)));
  ASSERT_TRUE(WaitUntil([&] { return RowCount() == 1; }));

  first->Vanish();
  ASSERT_TRUE(WaitUntil([&] { return log.HasPrefix(llError, "TRS232.Execute - "); }));

  // The cashier picks the device from the menu again, on the port it is now plugged into.
  Pty second;
  ui.portChoice = TPortChoice{second.path(), true};
  OnUi([&] { reception->actDevice(kKx12); });
  OnUi([&] {
    EXPECT_EQ(ui.portWindowShown, 1);
    EXPECT_EQ(ui.portDevName, "Varnel KX-12");
    EXPECT_EQ(ui.portDefaultCom, first->link().string());
    EXPECT_TRUE(ui.portPreset);
    EXPECT_EQ(configuration->GetComPort(), second.path());
    EXPECT_EQ(configuration->GetDeviceId(), "7");
    EXPECT_TRUE(configuration->RsPortAsTask());
    ASSERT_NE(reception->DevController(), nullptr);
    EXPECT_TRUE(reception->DevController()->Rs232()->RunAsTask());
  });
  // The choice is in the file, not only in memory.
  EXPECT_NE(ReadFileBytes(dir.path() / "tallomat3.ini").find(second.path()), std::string::npos);
  FastPolling();
  second.Write(Kx12Report(2));
  ASSERT_TRUE(WaitUntil([&] { return RowCount() == 2; }));
  EXPECT_EQ(HeaderTime(Rows()[1]), "00:00:02");
}

TEST_F(ReceptionTest, DeviceSelectionOutcomes) {
  Start("[GENERAL]\ndevice=7\nport=COM3\ntask=0\n");
  OnUi([&] {
    ASSERT_TRUE(reception->prepareDefaultDevice());
    ASSERT_NE(reception->DevController(), nullptr);
    EXPECT_TRUE(ui.comEnabled);  // manual mode: the port is connected by hand

    // Cancel in the port window leaves no controller and nothing checked.
    ui.portChoice.reset();
    EXPECT_FALSE(reception->prepareDevController(kKx12, true, false));
    EXPECT_EQ(reception->DevController(), nullptr);
    EXPECT_EQ(ui.deviceText, "Brak lub nieznane urządzenie");
    EXPECT_EQ(ui.checkedDevice, 0);
    EXPECT_EQ(configuration->GetComPort(), "COM3");

    // A port window that cannot be shown yet.
    ui.portWindowMissing = true;
    EXPECT_FALSE(reception->prepareDevController(kKx12, true, false));
    ui.portWindowMissing = false;

    // A type without a model: logged, no controller, yet the selection itself went through.
    EXPECT_TRUE(reception->prepareDevController(12, false, false));
    EXPECT_EQ(reception->DevController(), nullptr);
  });
  EXPECT_TRUE(log.Has(llError, "TfrrMain.prepareDevController - port window is not available"));
  EXPECT_TRUE(log.Has(llError,
                      "TfrrMain.prepareDevController - create device controler: 12, "
                      "com: COM3, asTask: False, exception: unsupported device type 12"));
  EXPECT_TRUE(log.Has(llInfo,
                      "TfrrMain.prepareDevController - device configuration: selected "
                      "new device: Brak lub nieznane urządzenie, port: COM3"));
}

TEST_F(ReceptionTest, InvalidDeviceTextKeepsTheIntegrationsFromBeingCreated) {
  fs::create_directories(dir.path() / "softnet");
  Start("[GENERAL]\ndevice=abc\nport=COM3\n[integration]\nnoeactive=1\nnoeport=" +
        std::to_string(FreeLoopbackPort()) +
        "\nsoftnetactive=1\nsoftnetpath=" + (dir.path() / "softnet").string() +
        "\n[defBankOptions]\nactive=1\nhost=https://bank.example\n");
  OnUi([&] {
    EXPECT_FALSE(reception->hndOnBackgroundMode(true));
    EXPECT_EQ(reception->DevController(), nullptr);
    EXPECT_EQ(integrations->NovumServer(), nullptr);
    EXPECT_EQ(integrations->SoftNetController(), nullptr);
    EXPECT_EQ(integrations->DefbankController(), nullptr);
    // The handler stays set: a later device may still deliver.
    EXPECT_EQ(reception->AfterReportHandler(), TAfterReport::Background);
  });
  EXPECT_TRUE(
      log.Has(llError, "TfrrMain.prepareDefaultDevice - value abc is not valid device type"));
  EXPECT_TRUE(log.Has(llError,
                      "TfrrMain.hndOnBackgroundMode - prepareDefaultDevice() returned "
                      "FALSE"));
}

TEST_F(ReceptionTest, StoppingBackgroundModeReleasesTheControllerAndTheHandler) {
  Pty pty;
  Start(BackgroundIni(kKx12, pty.path()));
  OnUi([&] {
    ASSERT_TRUE(reception->hndOnBackgroundMode(true));
    EXPECT_TRUE(reception->hndOnBackgroundMode(false));
    EXPECT_EQ(reception->DevController(), nullptr);
    EXPECT_EQ(reception->AfterReportHandler(), TAfterReport::None);
  });
  pty.Write(Kx12Report(1));
  std::this_thread::sleep_for(100ms);  // a worker still reading would take it by now
  EXPECT_EQ(pty.Waiting(), static_cast<int>(Kx12Report(1).size()));
  EXPECT_EQ(RowCount(), 0u);
}

TEST_F(ReceptionTest, ReportTheWorkerHoldsWhenBackgroundModeStopsIsStillStored) {
  Pty pty;
  Start(BackgroundIni(kKx12, pty.path()));
  ASSERT_TRUE(OnUiGet<bool>([&] { return reception->hndOnBackgroundMode(true); }));
  FastPolling();
  ASSERT_TRUE(WaitOnUi([&] { return ui.statusText == "Połączono"; }));
  ASSERT_TRUE(WaitUntil([] { return TRS232::OutstandingHandOvers() == 0; }));
  OnUi([&] {
    // The user-interface thread is busy while the whole report arrives, so the worker waits to
    // hand it over just as the controller is released.
    pty.Write(Kx12Report(5));
    ASSERT_TRUE(
        WaitUntil([&] { return pty.Waiting() == 0 && TRS232::OutstandingHandOvers() > 0; }));
    EXPECT_TRUE(reception->hndOnBackgroundMode(false));
  });
  const std::vector<StoredRow> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(HeaderTime(rows[0]), "00:00:05");
}

TEST_F(ReceptionTest, ManualAcquisition) {
  Start("[GENERAL]\ndevice=7\nport=COM3\ntask=0\n");
  OnUi([&] {
    // Without a controller: nothing happens.
    reception->actGetReport();
    EXPECT_EQ(ui.acquisitionShown, 0);

    ASSERT_TRUE(reception->prepareDefaultDevice());
    reception->SetAfterReportHandler(TAfterReport::Background);
    std::string eotAsked;
    ui.acquisition = [&](const std::string& eot, TRS232* port) -> std::optional<std::string> {
      eotAsked = eot;
      EXPECT_EQ(port, reception->DevController()->Rs232());
      return FixtureBytes("kx12/report.txt");
    };
    reception->actGetReport();
    EXPECT_EQ(eotAsked, std::string(FindDeviceType(kKx12)->eot));

    ui.acquisition = [](const std::string&, TRS232*) { return std::nullopt; };
    reception->actGetReport();
    ui.acquisition = [](const std::string&, TRS232*) -> std::optional<std::string> {
      throw std::runtime_error("Serial port is unavailable or inactive");
    };
    reception->actGetReport();
  });
  EXPECT_EQ(RowCount(), 1u);
  EXPECT_TRUE(log.Has(llWarning,
                      "TfrrMain.actGetReportExecute - frmComData return not mrOK "
                      "result"));
  EXPECT_TRUE(log.Has(llError,
                      "TfrrMain.actGetReportExecute - Serial port is unavailable or "
                      "inactive"));

  // A worker reading in the background is not asked by hand.
  Pty pty;
  ui.portChoice = TPortChoice{pty.path(), true};
  OnUi([&] {
    reception->actDevice(kKx12);
    const int shown = ui.acquisitionShown;
    reception->actGetReport();
    EXPECT_EQ(ui.acquisitionShown, shown);
    EXPECT_EQ(ui.messages.back(),
              "Urządzenie jest ustawione w tryb automatycznego przesyłania raportów.");
  });
}

TEST_F(ReceptionTest, ComConnectOpensTheWorkerOfAManualDevice) {
  Pty pty;
  Start("[GENERAL]\ndevice=7\nport=" + pty.path() + "\ntask=0\n");
  OnUi([&] {
    ASSERT_TRUE(reception->prepareDefaultDevice());
    reception->actComConnect();
    EXPECT_TRUE(reception->DevController()->Rs232()->Active());
    EXPECT_EQ(ui.statusText, "Połączono");
    EXPECT_EQ(ui.comCaption, "Połączono z " + pty.path());
  });

  // An error of opening goes to the caller.
  OnUi([&] {
    configuration->SaveComPort((dir.path() / "ttyNone").string());
    ASSERT_TRUE(reception->prepareDefaultDevice());
    EXPECT_THROW(reception->actComConnect(), ERSException);
  });
}

// Line breaks alone between two ends of transmission (a text that ends in more line breaks
// than the end sequence, paper fed after a report) open no editor and leave nothing behind.
TEST_F(ReceptionTest, BlankTextBetweenTwoEndsIsNoReport) {
  Start("[GENERAL]\ndevice=1\nport=COM3\ntask=0\n");
  int editors = 0;
  ui.editor = [&](TCalculating*, bool, std::vector<std::string>*, TSqlQuery*) {
    ++editors;
    return kEditorOk;
  };
  OnUi([&] {
    ASSERT_TRUE(reception->prepareDefaultDevice());
    reception->SetAfterReportHandler(TAfterReport::Editor);
    for (const std::string& blank :
         {std::string("\r\n\r\n\r\n\r\n\r\n\r\n"), std::string(" \t\r\n\0", 5)})
      reception->setRawReportData(blank);
  });
  EXPECT_EQ(editors, 0);
  EXPECT_EQ(RowCount(), 0u);
  EXPECT_TRUE(log.Has(llInfo,
                      "TfrrMain.setRawReportData - text without a report ignored, "
                      "characters: 12"));
  OnUi([&] { EXPECT_EQ(ui.unsavedReports, 0u); });
  // The report that follows is handled as ever.
  OnUi([&] { reception->setRawReportData(FixtureText("kx30/cash_count.txt")); });
  EXPECT_EQ(editors, 1);
  EXPECT_EQ(RowCount(), 1u);
}

TEST_F(ReceptionTest, EditorDecidesWhatIsStored) {
  Start("[GENERAL]\ndevice=7\nport=COM3\ntask=0\n");
  OnUi([&] {
    ASSERT_TRUE(reception->prepareDefaultDevice());
    reception->SetAfterReportHandler(TAfterReport::Editor);
  });
  const std::string text = FixtureText("kx12/report.txt");

  // Cancelled: nothing stored.
  OnUi([&] { reception->setRawReportData(text); });
  EXPECT_EQ(RowCount(), 0u);
  EXPECT_TRUE(log.Has(llWarning,
                      "TfrrMain.EditAndSaveReport - report edit form was canceled by "
                      "user"));

  // Confirmed: the cashier's version with its change line.
  ui.editor = [](TCalculating* r, bool readOnly, std::vector<std::string>* changes,
                 TSqlQuery* history) {
    EXPECT_FALSE(readOnly);
    EXPECT_EQ(history, nullptr);  // a new report has no history yet
    r->direction = kDirectionPayOut;
    r->note = "dwie\nlinie";
    changes->push_back("Utworzenie raportu");
    return kEditorOk;
  };
  OnUi([&] { reception->setRawReportData(text); });
  std::vector<StoredRow> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].direction, kDirectionPayOut);
  EXPECT_EQ(rows[0].note, "dwie\nlinie");
  EXPECT_EQ(Count("report_change_items"), 1);
  OnUi([&] { EXPECT_EQ(ui.refreshes, 1); });

  // Reopened read-only from the list: the history is shown, cancelling changes nothing.
  ui.editor = [](TCalculating* r, bool readOnly, std::vector<std::string>*, TSqlQuery* history) {
    EXPECT_TRUE(readOnly);
    EXPECT_NE(history, nullptr);
    r->note = "zmiana";
    return kEditorCancel;
  };
  OnUi([&] { EXPECT_FALSE(reception->EditAndSaveReport(rows[0].data, true)); });
  EXPECT_EQ(Rows()[0].note, "dwie\nlinie");
}

// A received report lives until a person decides. Cancel asks first, and "Nie" opens the editor
// again; the program ending with the editor open keeps it unconfirmed: it is neither stored nor
// forwarded by anything automatic (a start, background mode), it is listed as "niezatwierdzony",
// and the next login opens it again with a notice.
TEST_F(ReceptionTest, ReceivedReportIsKeptUntilAPersonDecides) {
  Start("[GENERAL]\ndevice=7\nport=COM3\ntask=0\n");
  OnUi([&] {
    ASSERT_TRUE(reception->prepareDefaultDevice());
    reception->SetAfterReportHandler(TAfterReport::Editor);
  });
  const auto spoolEntries = [&] {
    return OnUiGet<size_t>([&] { return spooler->Spool().List().size(); });
  };
  const auto asked = [&] {
    return std::count(ui.messages.begin(), ui.messages.end(), kDiscardReceivedQuestion);
  };

  // Cancel, "Nie": the editor again; cancel, "Tak": gone.
  ui.discardAnswers = {TMsgAnswer::No};
  OnUi([&] { reception->setRawReportData(Kx12ReportText(1)); });
  EXPECT_EQ(ui.editorShown, 2);
  EXPECT_EQ(asked(), 2);
  EXPECT_EQ(spoolEntries(), 0u);
  EXPECT_EQ(RowCount(), 0u);

  // The program ends while the editor is open: nothing is asked, the report stays.
  ui.editor = [&](TCalculating*, bool, std::vector<std::string>*, TSqlQuery*) {
    reception->PrepareToClose();
    return kEditorCancel;
  };
  OnUi([&] { reception->setRawReportData(Kx12ReportText(2)); });
  EXPECT_EQ(asked(), 2);
  EXPECT_EQ(spoolEntries(), 1u);

  // The next start, in background mode first: the start's store and a report received in the
  // background leave it alone, and it is listed as unconfirmed.
  OnUi([&] {
    reception.reset();
    spooler.reset();
    spooler = std::make_unique<TReportSpooler>(
        std::make_unique<TFileReportSpool>(std::vector<std::filesystem::path>{SpoolFolder()}),
        *store, connection, spoolerOptions);
    EXPECT_EQ(spooler->StorePending(), "");
    reception = std::make_unique<TReportReception>(
        *configuration, *query, *spooler, [this] { return userId; }, ui, ui, integrations.get());
    ASSERT_TRUE(reception->hndOnBackgroundMode(true));
    reception->setRawReportData(Kx12ReportText(3));
    const std::vector<TSpoolEntry> waiting = spooler->Waiting();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(OutboxListRow(waiting[0], "", "")[3], "niezatwierdzony");
    reception->ReopenUnconfirmed();  // nobody to show it to
  });
  std::vector<StoredRow> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(HeaderTime(rows[0]), "00:00:03");
  EXPECT_EQ(std::count(ui.messages.begin(), ui.messages.end(), kUnconfirmedNotice), 0);

  // A login: the notice, then the editor with the report as received; confirmed, it is stored.
  ui.editor = [&](TCalculating* r, bool, std::vector<std::string>*, TSqlQuery*) {
    EXPECT_EQ(r->header.time, "00:00:02");
    r->direction = kDirectionPayIn;
    return kEditorOk;
  };
  userId = 1;
  OnUi([&] {
    reception->SetAfterReportHandler(TAfterReport::Editor);
    reception->ReopenUnconfirmed();
  });
  EXPECT_EQ(std::count(ui.messages.begin(), ui.messages.end(), kUnconfirmedNotice), 1);
  rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(HeaderTime(rows[1]), "00:00:02");
  EXPECT_EQ(rows[1].direction, kDirectionPayIn);
  EXPECT_EQ(spoolEntries(), 0u);
}

// A line flooding ends of transmission and garbage: the log grows far slower than the line.
TEST_F(ReceptionTest, AFloodOnTheLineCannotGrowTheLogFasterThanTheLine) {
  Start("[GENERAL]\ndevice=1\nport=COM3\ntask=0\n");
  OnUi([&] { ASSERT_TRUE(reception->prepareDefaultDevice()); });
  TLogCapture flood;
  // The budget is a minute's: the flood is one minute of the line however long a loaded machine
  // takes to handle it.
  SetLogTickSource([] { return int64_t{0}; });
  const std::string texts[] = {"\r\n", "garbage\r\n"};
  size_t lineBytes = 0;
  OnUi([&] {
    for (int i = 0; i < 20000; ++i) {
      const std::string& text = texts[i % 2];
      reception->hndOnTaskNewReport(text);
      lineBytes += text.size();
    }
  });
  SetLogTickSource(nullptr);
  // As the file holds them: UTF-16, with the time stamp and tag before each entry.
  size_t logBytes = 0;
  for (const TLogEntry& e : flood.Entries()) logBytes += 2 * (e.text.size() + 32);
  EXPECT_LT(logBytes, lineBytes / 4) << flood.Entries().size() << " entries";
  EXPECT_TRUE(flood.HasPrefix(llInfo, "TfrrMain.hndOnTaskNewReport - received report"));
  EXPECT_TRUE(flood.HasPrefix(llError, "TfrrMain.setRawReportData - "));
}

}  // namespace
}  // namespace vk
