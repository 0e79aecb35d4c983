// Where the data is, as the About and settings windows show it: the folders and the database
// in words, and buttons that open the folders (a stand-in for the file manager here).
#include "app/ui/data_places_box.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <vector>

#include "app/ui/about_form.h"
#include "app/ui/settings_form.h"
#include "config/configuration.h"
#include "support/fake_dialogs.h"
#include "support/temp_dir.h"

namespace vk {

namespace fs = std::filesystem;

// Every test gets a fresh directory tree from init(). The windows receive Opener() in place of a
// real file manager, so a click is checked by comparing the paths gathered in opened.
class DataPlacesBoxTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::TempDir> dir;
  // Paths in click order. Tests compare the whole vector, so a missing, extra or swapped call
  // fails.
  std::vector<fs::path> opened;

  // Reads dir, so it works only once init() has run. The database file lies in the data folder, so
  // both of those buttons lead to "Baza".
  TDataPlaces Places() const {
    TDataPlaces places;
    places.dataFolder = dir->path() / "Baza";
    places.logFolder = dir->path() / "bin" / "log";
    places.database = "SQLite, " + (places.dataFolder / "data.dbs").string();
    places.databaseFolder = places.dataFolder;
    return places;
  }
  // The lambda keeps this and writes to opened, so a window holding it must not outlive the test
  // object.
  TDataPlacesBox::TOpenFolder Opener() {
    return [this](const fs::path& folder) {
      opened.push_back(folder);
      return true;
    };
  }
  static QString Text(const fs::path& path) { return QString::fromStdString(path.string()); }

 private slots:
  // Qt Test runs this before each test function. The folders must exist on disk, because the
  // button of a missing one is disabled.
  void init() {
    dir = std::make_unique<test::TempDir>();
    fs::create_directories(dir->path() / "Baza");
    fs::create_directories(dir->path() / "bin" / "log");
    opened.clear();
  }

  void aboutNamesEachPlaceAndOpensItsFolder() {
    TfrmAbout about;
    about.SetDataPlaces(Places(), Opener());
    TDataPlacesBox* box = about.gbDataPlaces;
    QVERIFY(box);
    QCOMPARE(box->lbDataFolder->text(), Text(dir->path() / "Baza"));
    QCOMPARE(box->lbLogFolder->text(), Text(dir->path() / "bin" / "log"));
    QCOMPARE(box->lbDatabase->text(), "SQLite, " + Text(dir->path() / "Baza" / "data.dbs"));
    about.show();
    QTest::mouseClick(box->btOpenDataFolder, Qt::LeftButton);
    QTest::mouseClick(box->btOpenLogFolder, Qt::LeftButton);
    QTest::mouseClick(box->btOpenDatabase, Qt::LeftButton);
    QCOMPARE(opened, (std::vector<fs::path>{dir->path() / "Baza", dir->path() / "bin" / "log",
                                            dir->path() / "Baza"}));
    // Shown again (the settings may have changed meanwhile), the window has one box.
    about.SetDataPlaces(Places(), Opener());
    // No events are processed after the second call, so the earlier box must already have left the
    // window, or the count would be 2.
    QCOMPARE(about.findChildren<TDataPlacesBox*>().size(), qsizetype{1});
  }

  void nothingToOpenForAServerOrAFolderNotMadeYet() {
    TDataPlaces places = Places();
    places.database = "PostgreSQL, serwer db:5432, baza kasjer";
    places.databaseFolder.clear();
    // Removed before the box is built, since the buttons are checked straight after construction.
    fs::remove_all(places.logFolder);
    TDataPlacesBox box(places, Opener());
    QVERIFY(!box.btOpenDatabase->isEnabled());
    QVERIFY(!box.btOpenLogFolder->isEnabled());
    QVERIFY(box.btOpenDataFolder->isEnabled());
    QCOMPARE(box.lbDatabase->text(), QString("PostgreSQL, serwer db:5432, baza kasjer"));
  }

  void theSettingsWindowShowsThemToo() {
    test::TFakeDialogs dialogs;
    TConfiguration configuration(dir->path() / "Baza" / "tallomat3.ini");
    TSettingsEnv env;
    // Stubs keep the test away from the real autostart entry.
    env.getAutorun = [] { return false; };
    env.setAutorun = [](bool) {};
    env.debugMarker = dir->path() / "bin" / "varnel-kasjer.exe.DEBUG";
    env.places = Places();
    env.openFolder = Opener();
    TfrmSettings form(dialogs, configuration, std::move(env));
    QVERIFY(form.gbDataPlaces);
    form.show();
    // The log folder differs from the other two, so a mixed-up button would show in opened.
    QTest::mouseClick(form.gbDataPlaces->btOpenLogFolder, Qt::LeftButton);
    QCOMPARE(opened, std::vector<fs::path>{dir->path() / "bin" / "log"});
  }
};

}  // namespace vk

QTEST_MAIN(vk::DataPlacesBoxTest)
#include "data_places_box_test.moc"
