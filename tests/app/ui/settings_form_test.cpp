// The settings window over a real configuration file: each switch is written to its key, the
// autorun entry and the debug marker follow their boxes, and a restart is asked for only where
// the change waits for the next start.
#include "app/ui/settings_form.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "support/fake_dialogs.h"
#include "support/temp_dir.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRestart =
    "Ustawienia zostały zapisane. Uruchom program ponownie, aby zastosować zmiany.";

}  // namespace

class SettingsFormTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::TempDir> dir;
  test::TFakeDialogs dialogs;
  bool autorun = false;

  fs::path Ini() const { return dir->path() / "tallomat3.ini"; }
  fs::path Marker() const { return dir->path() / "varnel-kasjer.DEBUG"; }
  TSettingsEnv Env() {
    TSettingsEnv env;
    env.getAutorun = [this] { return autorun; };
    env.setAutorun = [this](bool on) { autorun = on; };
    env.debugMarker = Marker();
    return env;
  }

 private slots:
  void init() {
    dir = std::make_unique<test::TempDir>();
    dialogs.shown.clear();
    autorun = false;
  }

  void eachSwitchIsWrittenToItsKey() {
    test::WriteFileBytes(Ini(), "[GENERAL]\ndevice=1\nport=COM3\n[KX22]\ndinoVouchers=1\n");
    {
      TConfiguration configuration(Ini());
      TfrmSettings form(dialogs, configuration, Env());
      QVERIFY(!form.cbEnableSID->isChecked());
      QVERIFY(form.cbKx22Dino->isChecked());  // the older key is read too
      QCOMPARE(form.edReconnectMax->value(), 10);
      form.cbEnableSID->setChecked(true);
      form.cbBackgroundMode->setChecked(true);
      form.cbKx22Pluxee->setChecked(true);
      form.cbKx22Dino->setChecked(false);
      form.edReconnectMax->setValue(45);
      form.cbAutorun->setChecked(true);
      form.cbDebugLog->setChecked(true);
      QVERIFY(form.btSaveClick());
    }
    QCOMPARE(dialogs.Texts(), std::vector<std::string>{kRestart});
    TConfiguration reread(Ini());
    QVERIFY(reread.SIDLoginEnabled());
    QVERIFY(reread.ReadSwitch("GENERAL", "enableBackgroundMode"));
    QVERIFY(reread.Kx22PluxeeVouchersEnabled());
    QVERIFY(!reread.Kx22DinoVouchersEnabled());
    QCOMPARE(reread.ReadInteger("COM", "reconnectMaxSeconds", 0), 45);
    QCOMPARE(reread.GetComPort(), std::string("COM3"));  // other keys stay
    QVERIFY(autorun);
    QVERIFY(fs::exists(Marker()));

    // Everything off again; the window shows what the file now holds.
    TfrmSettings again(dialogs, reread, Env());
    QVERIFY(again.cbEnableSID->isChecked());
    QVERIFY(again.cbAutorun->isChecked());
    QVERIFY(again.cbDebugLog->isChecked());
    QCOMPARE(again.edReconnectMax->value(), 45);
    for (QCheckBox* box : again.findChildren<QCheckBox*>()) box->setChecked(false);
    QVERIFY(again.btSaveClick());
    TConfiguration off(Ini());
    QVERIFY(!off.SIDLoginEnabled());
    QVERIFY(!off.ReadSwitch("GENERAL", "enableBackgroundMode"));
    QVERIFY(!off.Kx22PluxeeVouchersEnabled());
    QVERIFY(!autorun);
    QVERIFY(!fs::exists(Marker()));
  }

  void switchesThatActAtOnceAskForNoRestart() {
    TConfiguration configuration(Ini());
    TfrmSettings form(dialogs, configuration, Env());
    form.cbDebugLog->setChecked(true);
    form.cbAutorun->setChecked(true);
    QTest::mouseClick(form.btSave, Qt::LeftButton);
    QVERIFY(dialogs.shown.empty());
    QVERIFY(fs::exists(Marker()));
    QVERIFY(!fs::exists(Ini()));  // nothing of the file changed, nothing written
    // Unchanged and saved: nothing happens at all.
    TfrmSettings unchanged(dialogs, configuration, Env());
    QVERIFY(unchanged.btSaveClick());
    QVERIFY(dialogs.shown.empty());
  }

  void aFailedWriteIsSaidAndTheWindowStays() {
    // A folder where the file should be: the atomic replacement cannot put it there.
    fs::create_directories(Ini());
    TConfiguration configuration(Ini());
    TfrmSettings form(dialogs, configuration, Env());
    form.show();
    form.cbEnableSID->setChecked(true);
    QTest::mouseClick(form.btSave, Qt::LeftButton);
    QCOMPARE(dialogs.shown.size(), size_t{1});
    QVERIFY(dialogs.Texts()[0].rfind("Nie udało się zapisać", 0) == 0);
    QVERIFY(form.isVisible());
  }
};

}  // namespace vk

QTEST_MAIN(vk::SettingsFormTest)
#include "settings_form_test.moc"
