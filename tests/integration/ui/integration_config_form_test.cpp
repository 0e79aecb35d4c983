// The integration settings window over a real configuration file in a temporary folder.
#include "integration/ui/integration_config_form.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_ui.h"
#include "base/log.h"
#include "base/ui/qt_text.h"
#include "config/configuration.h"
#include "platform/atomic_file.h"
#include "platform/secret.h"
#include "support/fake_dialogs.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vk {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSoftNetPlaceholder = "@SOFTNET@";

// A configuration file of its own, with the per-user key kept beside it and an exchange folder
// that exists ("@SOFTNET@" in the text stands for it).
struct TConfigFile {
  // The members are initialised before this body runs, so the paths can be used here. The secret
  // store is redirected before a test creates its TConfiguration, which keeps the key for
  // protected passwords inside the temporary folder.
  explicit TConfigFile(std::string ini = "") {
    platform::SetSecretStoreFolder(dir.path() / "key");
    fs::create_directory(softNet);
    // Only the first placeholder is replaced, which is enough for texts with a single softnetpath.
    if (const size_t at = ini.find(kSoftNetPlaceholder); at != std::string::npos)
      ini.replace(at, std::string(kSoftNetPlaceholder).size(), Utf8(softNet));
    // With no text no file is created, so a test can take the existence of the file as proof that
    // something was saved.
    if (!ini.empty()) test::WriteFileBytes(path, ini);
  }
  // The store folder is a global setting, so it is reset before dir is destroyed. For the same
  // reason only one TConfigFile should be alive at a time.
  ~TConfigFile() { platform::SetSecretStoreFolder({}); }
  std::string Bytes() const { return test::ReadFileBytes(path); }
  // Goes through u8string so that the text is UTF-8 on each platform; string() would depend on the
  // code page on Windows.
  static std::string Utf8(const fs::path& p) {
    const std::u8string text = p.u8string();
    return std::string(text.begin(), text.end());
  }

  // Has to stay the first member: the two paths below are built from it, and members are
  // initialised in the order of declaration.
  test::TempDir dir;
  fs::path path = dir.path() / "tallomat3.ini";
  // The blank and the Polish letters make every test that uses this folder exercise the text
  // conversion too.
  fs::path softNet = dir.path() / "wymiana żółw";
};

// All three integrations are on and filled in validly, so a test that spoils one field gets the
// message for that field alone. The voucher switches start out different, which lets the saving
// test flip both.
constexpr const char* kAllOn =
    "[integration]\nsoftnetactive=1\nsoftnetpath=@SOFTNET@\nnoeactive=1\nnoeport=4000\n"
    "[defBankOptions]\nactive=1\nhost=https://db.example.com\nuser=kasa\npassword=tajne\n"
    "moneyCounterId=L-7\n[KX22DINO]\nenabled=1\n[KX22PLUXEE]\nenabled=0\n";

QRect Geometry(const QWidget* w) {
  return w->geometry();
}

}  // namespace

// QTest runs each private slot as a test of its own, and a failed QCOMPARE or QVERIFY returns from
// that slot at once. Every test builds its own file, configuration, dialogs and form, so nothing
// carries over. TFakeDialogs records the messages, which keeps a modal box from blocking the run.
class IntegrationConfigFormTest : public QObject {
  Q_OBJECT

 private slots:
  // Loading checks nothing: the SoftNet folder need not exist and the host "h" would be refused on
  // saving, yet both appear as configured.
  void loadsTheConfiguredValues() {
    TConfigFile file(
        "[integration]\nsoftnetactive=1\nsoftnetpath=C:\\Wymiana\\żółw\n"
        "[defBankOptions]\nactive=2\nhost=h\nuser=u\npassword=plain old\nmoneyCounterId=9\n"
        "[KX22]\ndinoVouchers=1\npluxeeVouchers=1\n[KX22PLUXEE]\nenabled=0\n");
    TConfiguration config(file.path);
    test::TFakeDialogs dialogs;
    TfrmIntegrationConfig form(&dialogs, config);
    QCOMPARE(form.windowTitle(), QString::fromUtf8("Konfiguracja integracji"));
    QCOMPARE(form.size(), QSize(430, 560));
    QVERIFY(form.chkSoftNet->isChecked());
    QCOMPARE(form.edtSoftNetPath->text(), QString::fromUtf8("C:\\Wymiana\\żółw"));
    QVERIFY(!form.chkNoe->isChecked());
    // The text has no noeport key, so this is the default.
    QCOMPARE(form.edtNoePort->text(), QString("32332"));
    // The file says active=2; only being present and non-zero is not enough to tick the box.
    QVERIFY(!form.chkDefBank->isChecked());
    QCOMPARE(form.edtDefBankHost->text(), QString("h"));
    QCOMPARE(form.edtDefBankUser->text(), QString("u"));
    QCOMPARE(form.edtDefBankCounterId->text(), QString("9"));
    // A password stored as plain text is still read, and shown unchanged behind the password echo.
    QCOMPARE(form.edtDefBankPassword->text(), QString("plain old"));
    QCOMPARE(form.edtDefBankPassword->echoMode(), QLineEdit::Password);
    // [KX22DINO] is absent, so dinoVouchers=1 from [KX22] applies. For Pluxee both places are
    // present, and enabled=0 in its own section wins over pluxeeVouchers=1.
    QVERIFY(form.chkDino->isChecked());
    QVERIFY(!form.chkPluxee->isChecked());
  }

  void unticking_hides_the_fields_and_moves_the_rest_up() {
    TConfigFile file(kAllOn);
    TConfiguration config(file.path);
    test::TFakeDialogs dialogs;
    TfrmIntegrationConfig form(&dialogs, config);
    // A margin of 28 on both sides, 2 x 28 = 56.
    const int w = form.FScrollBox->width() - 56;
    QCOMPARE(form.FScrollBox->geometry(), QRect(0, 0, 430, 560 - 64));
    QCOMPARE(form.FButtonPanel->geometry(), QRect(0, 560 - 64, 430, 64));

    // Everything ticked: each control under the previous one, 8 apart, 8 more between groups.
    QCOMPARE(Geometry(form.chkSoftNet), QRect(28, 24, w, 28));
    QCOMPARE(Geometry(form.lblSoftNetPath), QRect(28, 60, w, 22));
    QCOMPARE(Geometry(form.edtSoftNetPath), QRect(28, 90, w, 36));
    // Traced from the top: the box ends at 24 + 28 = 52, the label starts at 60 and ends at 82,
    // the edit starts at 90 and ends at 126, and 8 + 8 more give 142.
    QCOMPARE(form.chkNoe->y(), 142);
    QCOMPARE(form.edtNoePort->y(), 208);
    QCOMPARE(form.lblNoeAllowedClients->y(), 252);
    QCOMPARE(form.edtNoeAllowedClients->y(), 282);
    QCOMPARE(form.chkDefBank->y(), 334);
    QCOMPARE(form.lblDefBankHost->y(), 370);
    // A label with its edit takes 22 + 8 + 36 + 8 = 74. The fourth label is therefore at 370 + 3 x
    // 74 = 592, and its edit 30 further down.
    QCOMPARE(form.edtDefBankCounterId->y(), 622);
    QCOMPARE(form.chkDino->y(), 674);
    QCOMPARE(form.chkPluxee->y(), 710);
    // The last box ends at 710 + 28 = 738, and the usual 8 follow it.
    QCOMPARE(form.FContent->height(), 746);

    form.chkSoftNet->setChecked(false);
    // The form is never shown here, so isVisible() would be false for every control; isHidden()
    // tells which ones were hidden on purpose.
    QVERIFY(form.lblSoftNetPath->isHidden());
    QVERIFY(form.edtSoftNetPath->isHidden());
    QCOMPARE(form.chkNoe->y(), 24 + 28 + 8 + 8);
    form.chkDefBank->setChecked(false);
    // The casts give the list one element type, since labels and edits mixed would not let it be
    // deduced.
    for (QWidget* field :
         {(QWidget*)form.lblDefBankHost, (QWidget*)form.edtDefBankHost,
          (QWidget*)form.lblDefBankUser, (QWidget*)form.edtDefBankUser,
          (QWidget*)form.lblDefBankPassword, (QWidget*)form.edtDefBankPassword,
          (QWidget*)form.lblDefBankCounterId, (QWidget*)form.edtDefBankCounterId}) {
      QVERIFY(field->isHidden());
    }
    // 334 less the 74 of the hidden SoftNet pair. The NOE fields stay, as that box is still
    // ticked.
    QCOMPARE(form.chkDefBank->y(), 260);
    QCOMPARE(Geometry(form.chkDino), QRect(28, 304, w, 28));
    QCOMPARE(form.chkPluxee->y(), 340);
    QCOMPARE(form.FContent->height(), 376);
    // Ticking again has to restore the old position exactly, so the layout is computed afresh and
    // does not drift.
    form.chkSoftNet->setChecked(true);
    QVERIFY(!form.edtSoftNetPath->isHidden());
    QCOMPARE(form.chkNoe->y(), 142);

    // Positions are relative to the button panel: 20 from its right edge, and (64 - 42) / 2 = 11
    // from its top.
    QCOMPARE(Geometry(form.btnCancel), QRect(430 - 20 - 110, 11, 110, 42));
    QCOMPARE(Geometry(form.btnSave), QRect(430 - 20 - 110 - 12 - 110, 11, 110, 42));
    QVERIFY(form.btnSave->isDefault());
  }

  void eachFaultShowsItsMessageFocusesTheFieldAndSavesNothing() {
    struct Case {
      const char* name;
      std::function<void(TfrmIntegrationConfig&)> edit;
      const char* message;
      // A pointer to member, because the table is built before the forms exist; it is applied to
      // the form of each case with form.*c.field.
      QLineEdit* TfrmIntegrationConfig::*field;
    };
    const char* kPort = "Port TCP dla Novum / NOE musi mieć wartość od 1 do 65535.";
    // The returned function keeps only the pointer to the text, which is fine for the string
    // literals passed here.
    auto port = [](const char* text) {
      return [text](TfrmIntegrationConfig& f) { f.edtNoePort->setText(text); };
    };
    const char* kCounterSegment =
        "Identyfikator liczarki DefBank może zawierać tylko litery, cyfry oraz znaki „-”, „_” i "
        "„.” (nie może to być sama kropka ani dwie kropki).";
    // Blanks at the ends are trimmed before the check, so "\tL-9 " can be saved, while the blank
    // inside "7 8" is refused. The percent sign is refused as well, as %2e%2e is another spelling
    // of two dots.
    auto counter = [](const char* text) {
      return [text](TfrmIntegrationConfig& f) { f.edtDefBankCounterId->setText(text); };
    };
    const char* kClients =
        "Dozwolone adresy klientów NOE: podaj adresy IPv4 lub sieci (np. 192.168.1.20, "
        "192.168.1.0/24) rozdzielone przecinkami.";
    auto clients = [](const char* text) {
      return [text](TfrmIntegrationConfig& f) { f.edtNoeAllowedClients->setText(text); };
    };
    const char* kHost =
        "Adres serwera DefBank musi mieć postać http://nazwa lub https://nazwa, opcjonalnie z "
        "dwu- do czterocyfrowym portem po dwukropku (np. https://defbank.example.com:8443), bez "
        "ukośnika na końcu.";
    // The port is judged by its number of digits, so 9 and 65535 are refused although both are
    // valid TCP ports. A port of four digits, 8443, is accepted in
    // savesEveryKeyTrimmedExceptThePassword.
    auto host = [](const char* text) {
      return [text](TfrmIntegrationConfig& f) { f.edtDefBankHost->setText(text); };
    };
    const std::vector<Case> cases = {
        {"folder blank", [](TfrmIntegrationConfig& f) { f.edtSoftNetPath->setText(" \t "); },
         "Podaj folder wymiany danych dla integracji SoftNet.",
         &TfrmIntegrationConfig::edtSoftNetPath},
        {"port 0", port("0"), kPort, &TfrmIntegrationConfig::edtNoePort},
        {"port 65536", port("65536"), kPort, &TfrmIntegrationConfig::edtNoePort},
        {"port empty", port("  "), kPort, &TfrmIntegrationConfig::edtNoePort},
        {"port letters", port("80a"), kPort, &TfrmIntegrationConfig::edtNoePort},
        {"port negative", port("-80"), kPort, &TfrmIntegrationConfig::edtNoePort},
        {"client host name", clients("10.0.0.5, kasa-1"), kClients,
         &TfrmIntegrationConfig::edtNoeAllowedClients},
        {"client prefix 33", clients("10.0.0.0/33"), kClients,
         &TfrmIntegrationConfig::edtNoeAllowedClients},
        {"client part 256", clients("10.0.0.256"), kClients,
         &TfrmIntegrationConfig::edtNoeAllowedClients},
        {"host blank", [](TfrmIntegrationConfig& f) { f.edtDefBankHost->setText(" "); },
         "Podaj adres serwera DefBank.", &TfrmIntegrationConfig::edtDefBankHost},
        // What the integration would not be made from at login is refused at once.
        {"host one-digit port", host("http://127.0.0.1:9"), kHost,
         &TfrmIntegrationConfig::edtDefBankHost},
        {"host five-digit port", host("https://db.example.com:65535"), kHost,
         &TfrmIntegrationConfig::edtDefBankHost},
        {"host without scheme", host("db.example.com"), kHost,
         &TfrmIntegrationConfig::edtDefBankHost},
        {"host other scheme", host("ftp://db.example.com"), kHost,
         &TfrmIntegrationConfig::edtDefBankHost},
        {"host capital scheme", host("HTTPS://db.example.com"), kHost,
         &TfrmIntegrationConfig::edtDefBankHost},
        {"host trailing slash", host("https://db.example.com/"), kHost,
         &TfrmIntegrationConfig::edtDefBankHost},
        {"host with a path", host("https://db.example.com/api"), kHost,
         &TfrmIntegrationConfig::edtDefBankHost},
        {"host scheme only", host("https://"), kHost, &TfrmIntegrationConfig::edtDefBankHost},
        {"host empty port", host("https://db.example.com:"), kHost,
         &TfrmIntegrationConfig::edtDefBankHost},
        {"user blank", [](TfrmIntegrationConfig& f) { f.edtDefBankUser->clear(); },
         "Podaj użytkownika DefBank.", &TfrmIntegrationConfig::edtDefBankUser},
        {"counter blank", [](TfrmIntegrationConfig& f) { f.edtDefBankCounterId->setText(" "); },
         "Podaj identyfikator liczarki DefBank.", &TfrmIntegrationConfig::edtDefBankCounterId},
        // The id becomes a segment of the service's address: nothing that leaves it.
        {"counter ../", counter("../../../../admin/delete"), kCounterSegment,
         &TfrmIntegrationConfig::edtDefBankCounterId},
        {"counter ?", counter("7?x=1"), kCounterSegment,
         &TfrmIntegrationConfig::edtDefBankCounterId},
        {"counter #", counter("7#x"), kCounterSegment, &TfrmIntegrationConfig::edtDefBankCounterId},
        {"counter ..", counter(".."), kCounterSegment, &TfrmIntegrationConfig::edtDefBankCounterId},
        {"counter blank inside", counter("7 8"), kCounterSegment,
         &TfrmIntegrationConfig::edtDefBankCounterId},
        {"counter percent", counter("%2e%2e"), kCounterSegment,
         &TfrmIntegrationConfig::edtDefBankCounterId},
        {"only the first fault",
         [](TfrmIntegrationConfig& f) {
           // Two faults at once: the port is checked before the DefBank fields, so only its
           // message may appear and the focus stays there.
           f.edtNoePort->setText("x");
           f.edtDefBankUser->clear();
         },
         kPort, &TfrmIntegrationConfig::edtNoePort},
    };
    for (const Case& c : cases) {
      TConfigFile file(kAllOn);
      const std::string before = file.Bytes();
      TConfiguration config(file.path);
      test::TFakeDialogs dialogs;
      TfrmIntegrationConfig form(&dialogs, config);
      // The form has to be shown for the check that it is still open after the refused save to
      // mean anything.
      form.show();
      c.edit(form);
      form.btnSave->click();
      // Comparing the whole list proves that exactly one message was shown.
      QVERIFY2(dialogs.Texts() == std::vector<std::string>{c.message}, c.name);
      // focusWidget() of the form names the child that was given the focus last, so the check does
      // not need the window to be active on the desktop.
      QVERIFY2(form.focusWidget() == form.*c.field, c.name);
      QVERIFY2(form.isVisible(), c.name);
      QVERIFY2(form.result() != QDialog::Accepted, c.name);
      // Not a byte may change, so the check of all fields has to come before the first key is
      // written.
      QVERIFY2(file.Bytes() == before, c.name);
    }
  }

  void theSoftNetFolderMustBeAFullPathOfAWritableFolder() {
    struct Case {
      const char* name;
      // Receives the temporary folder of the case, which does not exist yet when the table is
      // built.
      std::function<QString(const fs::path& dir)> folder;
      const char* message;  // nothing: saved
    };
    const char* kNotAFolder =
        "Folder wymiany danych SoftNet nie istnieje. Podaj pełną ścieżkę istniejącego folderu "
        "(np. C:\\SoftNet\\Wymiana).";
    const char* kNotWritable =
        "Do folderu wymiany danych SoftNet nie można zapisywać plików. Wybierz folder, w którym "
        "program może tworzyć pliki.";
    auto under = [](const char* name) {
      return [name](const fs::path& dir) { return QFromPath(dir / name); };
    };
    // "." does exist, so its refusal shows that the path has to be absolute, not just reachable. A
    // path to an existing file gets the same message as a missing folder.
    const std::vector<Case> cases = {
        {"zero", [](const fs::path&) { return QString("0"); }, kNotAFolder},
        {"relative", [](const fs::path&) { return QString("."); }, kNotAFolder},
        {"missing", under("brak"), kNotAFolder},
        {"a file", under("plik.txt"), kNotAFolder},
        {"read-only", under("tylko-odczyt"), kNotWritable},
        {"writable", under("wymiana żółw"), nullptr},
    };
    for (const Case& c : cases) {
      TConfigFile file(kAllOn);
      test::WriteFileBytes(file.dir.path() / "plik.txt", "x");
      const fs::path readOnly = file.dir.path() / "tylko-odczyt";
      fs::create_directory(readOnly);
      // Reading and entering stay allowed, so the folder is recognised as one and only writing
      // into it fails.
      fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
      const std::string before = file.Bytes();
      TConfiguration config(file.path);
      test::TFakeDialogs dialogs;
      TfrmIntegrationConfig form(&dialogs, config);
      form.show();
      form.edtSoftNetPath->setText(c.folder(file.dir.path()));
      // Such rights may not bind, for example when the tests run as root. This has to be found out
      // before the rights are given back below.
      const bool readOnlyHolds =
          platform::ProbeFolderWrite(readOnly) != platform::TFolderWrite::kWritable;
      form.btnSave->click();
      // Comes before the checks, since each of them may leave the function, and a folder without
      // write permission could hinder the clean-up of the temporary directory.
      fs::permissions(readOnly, fs::perms::owner_all);
      // Compares pointers, not text, which works because the table holds kNotWritable itself. Only
      // the read-only case can be skipped here.
      if (c.message == kNotWritable && !readOnlyHolds) continue;  // rights that bind nobody here
      if (c.message == nullptr) {
        QVERIFY2(form.result() == QDialog::Accepted, c.name);
        QVERIFY2(dialogs.shown.empty(), c.name);
        // This is the folder the writable case selects, so a test file forgotten by the check on
        // saving would be found.
        QVERIFY2(fs::is_empty(file.softNet), c.name);  // the probe leaves nothing behind
        continue;
      }
      QVERIFY2(dialogs.Texts() == std::vector<std::string>{c.message}, c.name);
      QVERIFY2(form.focusWidget() == form.edtSoftNetPath, c.name);
      QVERIFY2(form.result() != QDialog::Accepted, c.name);
      QVERIFY2(file.Bytes() == before, c.name);
    }
  }

  void savesEveryKeyTrimmedExceptThePassword() {
    TConfigFile file(kAllOn);
    TConfiguration config(file.path);
    test::TFakeDialogs dialogs;
    TfrmIntegrationConfig form(&dialogs, config);
    form.edtSoftNetPath->setText("  " + QFromPath(file.softNet) + "  ");
    // 65535 is the highest port allowed, so this also covers the upper limit from the accepted
    // side.
    form.edtNoePort->setText(" 65535 ");
    form.edtNoeAllowedClients->setText(" 10.0.0.5, 192.168.1.0/24 ");
    form.edtDefBankHost->setText(" https://db.example.com:8443 ");
    form.edtDefBankUser->setText(" jan ");
    // Blanks can be part of a password, so this value has to come back with those at both ends.
    form.edtDefBankPassword->setText("  p@ss wórd ");
    form.edtDefBankCounterId->setText("\tL-9 ");
    form.chkDino->setChecked(false);
    form.chkPluxee->setChecked(true);
    form.btnSave->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QVERIFY(dialogs.shown.empty());

    const std::string stored = file.Bytes();
    // The plain password must not appear anywhere in the file, whatever key it might be stored
    // under.
    QVERIFY(stored.find("p@ss") == std::string::npos);
    // A second configuration reads the file again, so the values below come from the disk and not
    // from the object the form has written to.
    TConfiguration reread(file.path);
    QCOMPARE(reread.ReadString("integration", "softnetactive"), std::string("1"));
    QCOMPARE(reread.SoftNetPath(), TConfigFile::Utf8(file.softNet));
    QCOMPARE(reread.ReadString("integration", "noeport"), std::string("65535"));
    QCOMPARE(reread.NoeAllowedClients(), std::string("10.0.0.5, 192.168.1.0/24"));
    QVERIFY(reread.NoeServerActive());
    std::string host, user, counter, password;
    // Returns the password in plain form, which needs the key in the folder set by TConfigFile;
    // the raw value read a few lines below is still the protected one.
    reread.getDefBankParameters(host, user, counter, password);
    QCOMPARE(host, std::string("https://db.example.com:8443"));
    QCOMPARE(user, std::string("jan"));
    QCOMPARE(counter, std::string("L-9"));
    QCOMPARE(password, std::string("  p@ss wórd "));
    QVERIFY(platform::IsProtectedSecret(reread.ReadString("defBankOptions", "password")));
    QCOMPARE(reread.ReadString("KX22DINO", "enabled"), std::string("0"));
    QCOMPARE(reread.ReadString("KX22PLUXEE", "enabled"), std::string("1"));
  }

  // The same "abc" that a ticked NOE integration refuses is stored here, trimmed but otherwise
  // unchanged, so half-finished settings survive until the box is ticked.
  void anUntickedIntegrationKeepsItsFieldsUntested() {
    TConfigFile file;
    TConfiguration config(file.path);
    test::TFakeDialogs dialogs;
    TfrmIntegrationConfig form(&dialogs, config);
    QVERIFY(!form.chkSoftNet->isChecked() && !form.chkNoe->isChecked() &&
            !form.chkDefBank->isChecked());
    form.edtNoePort->setText(" abc ");
    form.edtDefBankUser->setText(" ola ");
    form.btnSave->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QVERIFY(dialogs.shown.empty());
    TConfiguration reread(file.path);
    QCOMPARE(reread.ReadString("integration", "noeport"), std::string("abc"));
    QCOMPARE(reread.ReadString("integration", "noeactive"), std::string("0"));
    QCOMPARE(reread.ReadString("defBankOptions", "active"), std::string("0"));
    QCOMPARE(reread.ReadString("defBankOptions", "user"), std::string("ola"));
    QCOMPARE(reread.ReadString("integration", "softnetpath"), std::string(""));
    // An empty password reads back raw as empty text, not as a protected value.
    QCOMPARE(reread.ReadString("defBankOptions", "password"), std::string(""));
  }

  void cancelWritesNothingAndShowsNothing() {
    // Both ways out are tried: the Cancel button and the Escape key.
    for (bool escape : {false, true}) {
      TConfigFile file;
      TConfiguration config(file.path);
      test::TFakeDialogs dialogs;
      TfrmIntegrationConfig form(&dialogs, config);
      // Changes something first, so that there would be values to write if cancelling saved them.
      form.chkSoftNet->setChecked(true);
      form.edtSoftNetPath->setText("/x");
      // Has to be queued before exec(), which does not return until the dialog is closed; the
      // timer fires inside its event loop. The references stay valid because exec() runs in the
      // same scope.
      QTimer::singleShot(0, &form, [&] {
        if (escape) {
          QTest::keyClick(&form, Qt::Key_Escape);
        } else {
          form.btnCancel->click();
        }
      });
      QCOMPARE(form.exec(), int(QDialog::Rejected));
      QVERIFY(dialogs.shown.empty());
      QVERIFY(!fs::exists(file.path));
    }
  }

  void aFailedWriteKeepsTheWindowOpenAfterTryingEveryKey() {
    TConfigFile file;
    fs::create_directory(file.path);  // a folder where the file should be: every save fails
    // With no settings to read all integrations are off, so no field is refused and the save gets
    // as far as writing.
    TConfiguration config(file.path);
    test::TLogCapture log;
    test::TFakeDialogs dialogs;
    TfrmIntegrationConfig form(&dialogs, config);
    form.show();
    form.btnSave->click();
    const std::vector<std::string> failures =
        log.WithPrefix(llError, "TConfiguration.SaveSettings");
    // One message for the whole save, however many keys have failed.
    QCOMPARE(dialogs.Texts(), std::vector<std::string>{"Nie udało się zapisać konfiguracji."});
    QVERIFY(form.isVisible());
    // One failure for each key: three integration switches, the SoftNet folder, the NOE port and
    // its allowed clients, four DefBank fields and two voucher switches. A key added to the form
    // changes this number.
    QCOMPARE(failures.size(), size_t(12));
    // The voucher switches are written last, so their key in the final entry shows that the first
    // failure did not stop the rest.
    QVERIFY(failures.back().find("for option: enabled") != std::string::npos);
  }

  void theRestartMessageFollowsOnlyASave() {
    for (bool save : {true, false}) {
      TConfigFile file;
      TConfiguration config(file.path);
      test::TFakeDialogs dialogs;
      // The form is created inside ShowIntegrationConfig, so the test has no pointer to it and
      // looks it up as the active modal window once its event loop runs.
      QTimer::singleShot(0, [save] {
        auto* form = qobject_cast<TfrmIntegrationConfig*>(QApplication::activeModalWidget());
        if (!form) return;
        (save ? form->btnSave : form->btnCancel)->click();
      });
      // The result tells whether the settings were saved, and the restart message has to agree
      // with it.
      QCOMPARE(ShowIntegrationConfig(dialogs, config), save);
      if (save) {
        QCOMPARE(dialogs.Texts(), std::vector<std::string>{kIntegrationRestartMessage});
      } else {
        QVERIFY(dialogs.shown.empty());
      }
      QCOMPARE(fs::exists(file.path), save);
    }
  }
};

}  // namespace vk

// Provides main() with a QApplication, which widgets need. The .moc file is included after the
// class because Q_OBJECT is used in a .cpp file here, and its generated code needs the full class
// definition.
QTEST_MAIN(vk::IntegrationConfigFormTest)
#include "integration_config_form_test.moc"
