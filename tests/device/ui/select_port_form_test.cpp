// The port selection window: preselection, the background option, refusal without a port.
#include "device/ui/select_port_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "app/app_ui.h"
#include "support/fake_dialogs.h"

namespace vk {

namespace {

// Items added to an empty combo box make Qt select the first one, so the form enters Prepare with
// index 0. An index of -1 afterwards is therefore the work of Prepare, not a leftover of the
// filling.
void Fill(TfrmSelectPort& form, const QStringList& ports) {
  form.cbPorts->clear();
  form.cbPorts->addItems(ports);
}

}  // namespace

// Qt Test runs each private slot as a test of its own. Every slot builds its own form and fake
// dialogs, so no choice or recorded message passes from one test to the next.
class SelectPortFormTest : public QObject {
  Q_OBJECT

 private slots:
  void theConfiguredPortIsPreselectedOnlyWhenListed() {
    struct Case {
      const char* defaultCOM;
      int index;
    };
    // COM1 is a prefix of COM10, so the first two cases fail if names are matched by their
    // beginning. "com10" gives -1 because case counts.
    const Case cases[] = {{"COM10", 1}, {"COM1", 0},   {"/dev/ttyUSB0", 2},
                          {"COM7", -1}, {"com10", -1}, {"", -1}};
    test::TFakeDialogs dialogs;
    TfrmSelectPort form(&dialogs);
    for (const Case& c : cases) {
      Fill(form, {"COM1", "COM10", "/dev/ttyUSB0"});
      form.Prepare("Varnel KX-22", c.defaultCOM, true);
      QCOMPARE(form.cbPorts->currentIndex(), c.index);
    }
    QCOMPARE(form.lbDeviceName->text(), QString("Varnel KX-22"));
    // The only port listed is chosen.
    Fill(form, {"/run/user/1000/varnel-sim/kx30"});
    // COM3 is not in the list, yet index 0 is expected, whereas the unlisted COM7 above gave -1
    // among three ports. The fallback applies only when there is nothing to choose between.
    form.Prepare("Varnel KX-30", "COM3", true);
    QCOMPARE(form.cbPorts->currentIndex(), 0);
  }

  void theWindowIsAsHighAsItsContents() {
    test::TFakeDialogs dialogs;
    TfrmSelectPort form(&dialogs);
    Fill(form, {"COM1"});
    form.Prepare("Varnel KX-30", "", true);
    form.show();
    // The layout gives the widgets their final geometry when the window is shown, so the distances
    // are measured only after that.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Nothing but the buttons' own margin lies between the list (or the hidden switch) and them.
    const int gap = form.btOK->geometry().top() - form.cbPorts->geometry().bottom();
    QVERIFY2(gap < 40, qPrintable(QString::number(gap)));
    QVERIFY(form.width() >= 356);
  }

  // Proposed for a known device, and always there to be unticked for manual reading.
  void theBackgroundOptionIsProposedForAKnownDeviceAndCanBeTurnedOff() {
    test::TFakeDialogs dialogs;
    TfrmSelectPort form(&dialogs);
    form.Prepare("Varnel KX-30", "", true);
    QVERIFY(form.UseAsTask());
    // isHidden() is asked instead of isVisible() because the form is never shown here: a child of
    // an unshown window is not visible even if nobody hid it.
    QVERIFY(!form.cbPortAsTask->isHidden());
    form.cbPortAsTask->setChecked(false);
    QVERIFY(!form.UseAsTask());
    form.Prepare("Brak lub nieznane urządzenie", "", false);
    QVERIFY(!form.UseAsTask());
    QVERIFY(!form.cbPortAsTask->isHidden());
  }

  void okWithoutAPortIsRefusedAndTheWindowStaysOpen() {
    test::TFakeDialogs dialogs;
    TfrmSelectPort form(&dialogs);
    // Both rounds reach OK with no port selected: the first has an empty list, the second has two
    // ports of which neither is COM99.
    for (const QStringList& ports : {QStringList{}, QStringList{"COM3", "COM4"}}) {
      Fill(form, ports);
      // The fake dialogs serve both rounds, so the record is emptied for the exact comparison of
      // one message per round.
      dialogs.shown.clear();
      int result = -1;
      QString afterRefusal;
      bool openAfterRefusal = false;
      // ShowModal blocks until the window closes, so the clicks are queued first and run inside
      // its event loop.
      QTimer::singleShot(0, &form, [&] {
        form.btOK->click();
        openAfterRefusal = form.isVisible();
        // Each branch must close the window, or ShowModal would not return. Index 1 is COM4, which
        // the second OK accepts; with no ports only Cancel is left.
        if (form.cbPorts->count() > 0) {
          form.cbPorts->setCurrentIndex(1);
          form.btOK->click();
        } else {
          form.btCancel->click();
        }
      });
      result = form.ShowModal("Varnel KX-9", "COM99", true);
      QVERIFY(openAfterRefusal);
      QCOMPARE(dialogs.Texts(), std::vector<std::string>{"Wybierz port COM przed zatwierdzeniem"});
      if (ports.isEmpty()) {
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(form.SelectedCOM().isEmpty());
      } else {
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(form.SelectedCOM(), QString("COM4"));
      }
    }
  }

  void opensCentredOnItsOwnerTheFirstTime() {
    QWidget owner;
    owner.setGeometry(200, 150, 900, 600);
    owner.show();
    test::TFakeDialogs dialogs;
    TfrmSelectPort form(&dialogs, &owner);
    Fill(form, {"COM3"});
    QPoint offset;
    QTimer::singleShot(0, &form, [&] {
      // Taken while the window is still open, against the owner's frame and not just its client
      // area.
      offset = form.geometry().center() - owner.frameGeometry().center();
      form.btCancel->click();
    });
    form.ShowModal("Varnel KX-7", "COM3", true);
    // A few pixels are allowed, since the form's geometry leaves out its own frame and centres are
    // rounded to whole pixels.
    QVERIFY2(qAbs(offset.x()) <= 4 && qAbs(offset.y()) <= 4,
             qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
  }

  void cancelAndEscapeForgetTheLastChoice() {
    test::TFakeDialogs dialogs;
    TfrmSelectPort form(&dialogs);
    Fill(form, {"COM3"});
    // COM3 is listed and preselected, so OK alone accepts it. This gives Cancel a choice to
    // forget.
    QTimer::singleShot(0, &form, [&] { form.btOK->click(); });
    QCOMPARE(form.ShowModal("Varnel KX-7", "COM3", true), int(QDialog::Accepted));
    QCOMPARE(form.SelectedCOM(), QString("COM3"));

    QTimer::singleShot(0, &form, [&] { form.btCancel->click(); });
    QCOMPARE(form.ShowModal("Varnel KX-7", "COM3", true), int(QDialog::Rejected));
    QVERIFY(form.SelectedCOM().isEmpty());

    // Accepted once more before Escape; otherwise the empty result could simply be what Cancel
    // left behind.
    QTimer::singleShot(0, &form, [&] { form.btOK->click(); });
    QCOMPARE(form.ShowModal("Varnel KX-7", "COM3", true), int(QDialog::Accepted));
    QTimer::singleShot(0, &form, [&] { QTest::keyClick(&form, Qt::Key_Escape); });
    QCOMPARE(form.ShowModal("Varnel KX-7", "COM3", true), int(QDialog::Rejected));
    QVERIFY(form.SelectedCOM().isEmpty());
    QVERIFY(dialogs.shown.empty());
  }
};

}  // namespace vk

QTEST_MAIN(vk::SelectPortFormTest)
#include "select_port_form_test.moc"
