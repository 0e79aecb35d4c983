#include "app/ui/update_dialogs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/environment.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "support/update_server.h"
#include "support/wait_until.h"

namespace vk {
namespace {

using json = nlohmann::json;
using test::ReadFileBytes;
using test::TempDir;
using test::TestCa;

constexpr char kManifestPath[] = "/release/varnel-kasjer.json";
constexpr char kInstallerPath[] = "/files/setup.exe";
constexpr char kStartDownload[] =
    "Rozpoczynam pobieranie aktualizacji 1.4.0.0.\n"
    "Po pobraniu program zostanie zamknięty i zaktualizowany.";
constexpr char kDownloaded[] =
    "Aktualizacja została pobrana i sprawdzona poprawnie.\n"
    "Program zostanie teraz zamknięty, zaktualizowany i uruchomiony ponownie.";

// One box as the user saw it.
struct TShownBox {
  QString title, text, appTitle;
  Qt::TextFormat format = Qt::AutoText;
  bool question = false;
};

// Runs fn every 20 ms on the user-interface thread for as long as the object lives: the ticks
// only come while someone processes events.
class TTicker {
 public:
  TTicker(std::atomic<int>& ticks, std::function<void()> fn) {
    QObject::connect(&timer_, &QTimer::timeout, [&ticks, fn = std::move(fn)] {
      ++ticks;
      if (fn) fn();
    });
    timer_.start(20);
  }

 private:
  QTimer timer_;
};

QProgressDialog* VisibleProgressDialog() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible()) return d;
  }
  return nullptr;
}

}  // namespace

class UpdateDialogsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TestCa> ca_;
  std::unique_ptr<test::TUpdateServer> server_;
  std::unique_ptr<TempDir> temp_, work_;
  std::string installer_;
  std::filesystem::path record_;
  std::vector<TShownBox> boxes_;
  bool answer_ = true;
  int shutdowns_ = 0;
  bool runningAtShutdown_ = true;
  // Shared with the server's threads, so they outlive any one test's locals; quit_ lets a route
  // that waits for the window give up once the test is over.
  std::atomic<int> ticks_{0};
  std::atomic<bool> quit_{false};

  json Manifest(const std::string& version, const std::string& notes = "Poprawki.") {
    return {{"version", version},
            {"installerUrl", server_->Url() + kInstallerPath},
            {"sha256", test::Sha256Hex(installer_)},
            {"notes", notes}};
  }
  std::filesystem::path Target() const { return temp_->path() / "VarnelKasjer-update.exe"; }
  std::vector<QString> Messages() const {
    std::vector<QString> out;
    for (const auto& b : boxes_)
      if (!b.question) out.push_back(b.text);
    return out;
  }

  // One check against the test server; the boxes are answered by answer_ unless realBoxes.
  bool Check(QWidget* parent = nullptr, bool realBoxes = false) {
    return RunUpdateCheck(
        parent,
        [this] {
          ++shutdowns_;
          runningAtShutdown_ = UpdateCheckRunning();
        },
        [this, realBoxes](TAppUpdater& updater, TQtUpdateUi& ui) {
          updater.SetServerForTests(server_->Url());
          updater.SetCaFileForTests(ca_->CaCertFile().string());
          updater.SetTempFolderForTests(temp_->path());
          updater.SetOwnVersionForTests("1.3.9.9");
          updater.SetTimeoutsForTests(3000, 3000, 3000);
          if (realBoxes) return;
          ui.SetBoxRunner([this](QMessageBox& box) {
            const bool question = box.standardButtons() & QMessageBox::Yes;
            boxes_.push_back({box.windowTitle(), box.text(),
                              QGuiApplication::applicationDisplayName(), box.textFormat(),
                              question});
            if (!question) return QMessageBox::Ok;
            return answer_ ? QMessageBox::Yes : QMessageBox::No;
          });
        });
  }

 private slots:
  void initTestCase() { ca_ = std::make_unique<TestCa>(); }

  void init() {
    temp_ = std::make_unique<TempDir>();
    work_ = std::make_unique<TempDir>();
    server_ = std::make_unique<test::TUpdateServer>(*ca_);
    QVERIFY(server_->Valid());
    record_ = work_->path() / "arguments.txt";
#ifdef _WIN32
    // Windows starts a program, not a script: the test installer program, told where to write.
    installer_ = ReadFileBytes(std::filesystem::path(VK_BIN_DIR) / "varnel-test-installer.exe");
    QVERIFY(!installer_.empty());
    test::SetEnvironment("VK_TEST_INSTALLER_RECORD", record_.string());
#else
    installer_ = "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                 record_.string() + ".part' && mv '" + record_.string() + ".part' '" +
                 record_.string() + "'\n";
#endif
    boxes_.clear();
    answer_ = true;
    shutdowns_ = 0;
    runningAtShutdown_ = true;
    quit_ = false;
    QGuiApplication::setApplicationDisplayName("Varnel kasjer");
  }

  void cleanup() {
    quit_ = true;
    server_.reset();
    temp_.reset();
    work_.reset();
    QVERIFY(!UpdateCheckRunning());
    for (const auto& b : boxes_) {
      QCOMPARE(b.title, QString("Aktualizacja"));
      QCOMPARE(b.appTitle, QString("Aktualizacja"));
      QCOMPARE(b.format, Qt::PlainText);
    }
    QCOMPARE(QGuiApplication::applicationDisplayName(), QString("Varnel kasjer"));
  }

  // The real modal box, closed by a click from a timer.
  void upToDateShowsTheOwnVersion() {
    server_->Serve(kManifestPath, Manifest("1.3.9.9").dump());
    TTicker ticker(ticks_, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      boxes_.push_back({box->windowTitle(), box->text(), QGuiApplication::applicationDisplayName(),
                        box->textFormat(), false});
      box->button(QMessageBox::Ok)->click();
    });
    QVERIFY(Check(nullptr, /*realBoxes=*/true));
    QCOMPARE(Messages(), std::vector<QString>{"Masz najnowszą wersję programu (1.3.9.9)."});
    QCOMPARE(shutdowns_, 0);
  }

  // The release notes come from the server: markup in them is shown as it stands.
  void declinedUpdateDownloadsNothing() {
    server_->Serve(kManifestPath, Manifest("1.4.0.0", "<b>Nowe</b> okno & <i>więcej</i>").dump());
    server_->Serve(kInstallerPath, installer_);
    answer_ = false;
    QVERIFY(Check());
    QCOMPARE(boxes_.size(), size_t(1));
    QVERIFY(boxes_[0].question);
    QCOMPARE(boxes_[0].text, QString("Dostępna jest nowa wersja 1.4.0.0.\n\n"
                                     "<b>Nowe</b> okno & <i>więcej</i>\n\n"
                                     "Czy pobrać i zainstalować aktualizację?"));
    QCOMPARE(server_->Requests(kInstallerPath), 0);
    QVERIFY(std::filesystem::is_empty(temp_->path()));
    QCOMPARE(shutdowns_, 0);
  }

  // The installer arrives in pieces, each sent only after the window's timer has fired again:
  // the download can end only if events keep being processed while it runs.
  void downloadKeepsTheWindowAliveAndEndsInShutdown() {
    // Padded to a round size in seven pieces (a program ignores the bytes after its end).
#ifdef _WIN32
    static constexpr size_t kSize = 700000;
    const QString sizeText = "700 000";
#else
    static constexpr size_t kSize = 7000;
    const QString sizeText = "7 000";
#endif
    QVERIFY(installer_.size() < kSize);
    installer_ += std::string(kSize - installer_.size() - 1, '#') + "\n";
    static constexpr size_t kPiece = kSize / 7;
    server_->Serve(kManifestPath, Manifest("1.4.0.0").dump());
    server_->SetRoute(kInstallerPath, [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(
          installer_.size(), "application/octet-stream",
          [this](size_t offset, size_t, httplib::DataSink& sink) {
            const int from = ticks_.load();
            // No tick means no events processed: the transfer breaks off and the check fails.
            if (!test::WaitUntil([&] { return ticks_.load() >= from + 2 || quit_; }) || quit_)
              return false;
            const size_t n = std::min(kPiece, installer_.size() - offset);
            return sink.write(installer_.data() + offset, n);
          });
    });

    std::vector<QString> labels;
    std::vector<QString> titles;
    int secondCheck = -1;
    TTicker ticker(ticks_, [&] {
      QProgressDialog* dialog = VisibleProgressDialog();
      if (!dialog) return;
      labels.push_back(dialog->labelText());
      titles.push_back(dialog->windowTitle());
      if (secondCheck < 0) secondCheck = Check() ? 1 : 0;
    });

    QVERIFY(Check());
    QCOMPARE(Messages(), (std::vector<QString>{kStartDownload, kDownloaded}));
    QCOMPARE(shutdowns_, 1);
    QVERIFY(!runningAtShutdown_);
    // The second check asked for during the download did not start.
    QCOMPARE(secondCheck, 0);
    QCOMPARE(server_->Requests(kManifestPath), 1);
    QVERIFY(!VisibleProgressDialog());

    bool partial = false;
    for (const QString& l : labels) {
      // Before the answer's headers have come the size is not known yet.
      if (l == "Pobieranie aktualizacji...\nPobrano 0 bajtów") continue;
      QVERIFY2(l.startsWith("Pobieranie aktualizacji...\nPobrano "), qPrintable(l));
      QVERIFY2(l.endsWith(" z " + sizeText + " bajtów"), qPrintable(l));
      if (!l.contains("Pobrano 0 z") && !l.contains("Pobrano " + sizeText + " z")) partial = true;
    }
    QVERIFY(partial);
    for (const QString& t : titles) QCOMPARE(t, QString("Aktualizacja"));

    QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(record_), 10000);
    const std::string record = ReadFileBytes(record_);
    const size_t folderEnd = record.find('\n');
    QVERIFY2(folderEnd != std::string::npos, record.c_str());
    QVERIFY2(std::filesystem::equivalent(record.substr(0, folderEnd), temp_->path()),
             record.c_str());
    QCOMPARE(QString::fromStdString(record.substr(folderEnd)),
             QString("\n/SILENT\n/SP-\n/NOICONS\n/CLOSEAPPLICATIONS\n"));
  }

  void stoppedDownloadLeavesNoFile_data() {
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("Anuluj pressed") << false;
    QTest::newRow("owner window destroyed") << true;
  }
  void stoppedDownloadLeavesNoFile() {
    QFETCH(bool, closeWindow);
    server_->Serve(kManifestPath, Manifest("1.4.0.0").dump());
    server_->Stall(kInstallerPath);
    auto* owner = new QWidget;
    owner->show();
    QPointer<QWidget> ownerGuard = owner;
    bool stopped = false;
    TTicker ticker(ticks_, [&] {
      QProgressDialog* dialog = VisibleProgressDialog();
      if (stopped || !dialog || !dialog->labelText().contains("Pobrano 3 z 1 000 bajtów")) return;
      stopped = true;
      if (closeWindow) {
        delete owner;
      } else {
        QPushButton* cancel = dialog->findChild<QPushButton*>();
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QString("Anuluj"));
        cancel->click();
      }
    });

    QVERIFY(Check(owner));
    QVERIFY(stopped);
    // Stopping is the user's choice: nothing more is shown.
    QCOMPARE(Messages(), std::vector<QString>{kStartDownload});
    QCOMPARE(shutdowns_, 0);
    QVERIFY(!std::filesystem::exists(Target()));
    QVERIFY(std::filesystem::is_empty(temp_->path()));
    QVERIFY(!VisibleProgressDialog());
    QCOMPARE(ownerGuard.isNull(), closeWindow);
    delete ownerGuard.data();
  }

  // A server that keeps the manifest waiting gets a dialog too, and the user can give up.
  void silentServerCanBeLeftDuringTheManifest() {
    server_->Stall(kManifestPath);
    QString label;
    TTicker ticker(ticks_, [&] {
      QProgressDialog* dialog = VisibleProgressDialog();
      if (!dialog || !label.isEmpty()) return;
      label = dialog->labelText();
      dialog->findChild<QPushButton*>()->click();
    });
    QVERIFY(Check());
    QCOMPARE(label, QString("Sprawdzanie dostępności aktualizacji...\nPobrano 3 z 1 000 bajtów"));
    QVERIFY(boxes_.empty());
  }

  void progressText() {
    QCOMPARE(TQtUpdateUi::ProgressText(0, -1), QString("Pobrano 0 bajtów"));
    QCOMPARE(TQtUpdateUi::ProgressText(999, 1000), QString("Pobrano 999 z 1 000 bajtów"));
    QCOMPARE(TQtUpdateUi::ProgressText(123456789, 1234567890),
             QString("Pobrano 123 456 789 z 1 234 567 890 bajtów"));
  }
};

}  // namespace vk

QTEST_MAIN(vk::UpdateDialogsTest)
#include "update_dialogs_test.moc"
