// The program's file window driven as a person would: a name typed into its name field and
// OK, or Cancel. The name field is filled directly rather than through selectFile, which leaves
// the field alone while it has the keyboard focus (and whether it has it yet depends on when
// the window was activated).
#include "app/ui/qt_app_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

#include "support/modal_driver.h"
#include "support/temp_dir.h"

namespace vk {

namespace {

QString QPath(const std::filesystem::path& p) {
  const std::u8string text = p.u8string();
  return QString::fromUtf8(reinterpret_cast<const char*>(text.data()),
                           static_cast<qsizetype>(text.size()));
}

// Types name into the window's name field and presses OK.
test::TModalDriver::TScript TypeAndAccept(QString name, QString* title = nullptr) {
  return [=](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    QVERIFY(d);
    if (title) *title = d->windowTitle();
    auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(edit);
    if (!name.isEmpty()) edit->setText(name);
    static_cast<QDialog*>(d)->accept();  // QFileDialog::accept, protected in QFileDialog
  };
}

}  // namespace

class QtAppDialogsTest : public QObject {
  Q_OBJECT

  TQtAppDialogs dialogs;

 private slots:
  void openReturnsTheTypedExistingFile() {
    test::TempDir dir;
    const std::filesystem::path file = dir.path() / u8"raport z kasy ąę.txt";
    test::WriteFileBytes(file, "x");
    test::TModalDriver driver;
    QString title;
    driver.scripts = {TypeAndAccept(QPath(file), &title)};
    const std::optional<std::filesystem::path> chosen =
        dialogs.ChooseFile({TFileAction::Open, "Raport z pliku", {}, ""});
    QVERIFY(chosen);
    QCOMPARE(QPath(*chosen), QPath(file));
    QCOMPARE(title, QString("Raport z pliku"));
    QCOMPARE(driver.acted, 1);
  }

  // A name that names no file is not taken: the window says so and stays, and Cancel ends it.
  void openRefusesAMissingFileAndCancelGivesNothing() {
    test::TempDir dir;
    test::TModalDriver driver;
    driver.scripts = {TypeAndAccept(QPath(dir.path() / "brak.txt"))};
    QVERIFY(!dialogs.ChooseFile({}));
    QCOMPARE(driver.acted, 3);  // the file window, its "not found" box, the window again
    driver.scripts = {};
    QVERIFY(!dialogs.ChooseFile({}));
  }

  // Saving offers the proposed folder and name; OK as offered takes them.
  void saveTakesTheProposedName() {
    test::TempDir dir;
    const std::filesystem::path proposed = dir.path() / "numery.csv";
    test::TModalDriver driver;
    driver.scripts = {TypeAndAccept(QString())};
    const std::optional<std::filesystem::path> chosen =
        dialogs.ChooseFile({TFileAction::Save, "", proposed, "Plik CSV (*.csv)"});
    QVERIFY(chosen);
    QCOMPARE(QPath(*chosen), QPath(proposed));
  }
};

}  // namespace vk

QTEST_MAIN(vk::QtAppDialogsTest)
#include "qt_app_dialogs_test.moc"
