#include "app/ui/tray_balloon.h"

#include <QDialog>
#include <QTest>
#include <QTimer>

namespace vk {

class TrayBalloonTest : public QObject {
  Q_OBJECT

  struct TShown {
    QString title;
    QString text;
  };
  std::vector<TShown> shown;

  TTrayBalloon::TShow Recorder() {
    return [this](const QString& title, const QString& text, QSystemTrayIcon::MessageIcon, int) {
      shown.push_back({title, text});
    };
  }
  QStringList Texts() const {
    QStringList texts;
    for (const TShown& s : shown) texts << (s.text.isEmpty() ? QString("<down>") : s.text);
    return texts;
  }

 private slots:
  void init() { shown.clear(); }

  // A notice goes on the screen at once and is taken down after its life; the next one waits
  // for that.
  void aNoticeLivesItsTimeAndTheNextFollows() {
    TTrayBalloon balloon(Recorder(), nullptr, 200);
    balloon.Show("Varnel kasjer", "pierwszy", QSystemTrayIcon::Warning, false);
    balloon.Show("Varnel kasjer", "drugi", QSystemTrayIcon::Warning, false);
    QCOMPARE(Texts(), QStringList{"pierwszy"});
    QVERIFY(balloon.Showing());
    QTRY_COMPARE(Texts(), (QStringList{"pierwszy", "<down>", "drugi"}));
    QTRY_COMPARE(Texts(), (QStringList{"pierwszy", "<down>", "drugi", "<down>"}));
    QVERIFY(!balloon.Showing());
  }

  // While a modal window (the report editor) is open nothing is shown over it; the notice comes
  // once the window has closed.
  void aNoticeWaitsForTheModalWindow() {
    TTrayBalloon balloon(Recorder(), nullptr, 200);
    QDialog editor;
    int waitingWhileOpen = -1;
    QStringList shownWhileOpen;
    QTimer::singleShot(0, &editor, [&] {
      balloon.Show("Varnel kasjer", "Utracono połączenie", QSystemTrayIcon::Warning, true);
      // Long enough for several looks at the modal window.
      QTest::qWait(3 * TTrayBalloon::kWaitPollMs);
      waitingWhileOpen = balloon.Waiting();
      shownWhileOpen = Texts();
      editor.accept();
    });
    editor.exec();
    QCOMPARE(waitingWhileOpen, 1);
    QCOMPARE(shownWhileOpen, QStringList{});
    QTRY_COMPARE(Texts(), QStringList{"Utracono połączenie"});
  }

  // A notice of a state comes once until the state has gone; others come every time.
  void aStateIsToldOnceUntilItIsForgotten() {
    TTrayBalloon balloon(Recorder(), nullptr, 50);
    const QString lost = "Utracono połączenie z urządzeniem na porcie /dev/ttyUSB0.";
    for (int login = 0; login < 3; ++login) {
      balloon.Show("Varnel kasjer", lost, QSystemTrayIcon::Warning, true);
      QTRY_VERIFY(!balloon.Showing());
    }
    QCOMPARE(Texts().count(lost), 1);
    balloon.ForgetAllShown();
    balloon.Show("Varnel kasjer", lost, QSystemTrayIcon::Warning, true);
    QCOMPARE(Texts().count(lost), 2);
    QTRY_VERIFY(!balloon.Showing());
    for (int i = 0; i < 2; ++i) {
      balloon.Show("Varnel kasjer", "Uwaga: 1 banknot(y)", QSystemTrayIcon::Warning, false);
      QTRY_VERIFY(!balloon.Showing());
    }
    QCOMPARE(Texts().count("Uwaga: 1 banknot(y)"), 2);
  }
};

}  // namespace vk

QTEST_MAIN(vk::TrayBalloonTest)
#include "tray_balloon_test.moc"
