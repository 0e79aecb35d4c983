// Windows are kept inside the screen's work area when they are shown.
#include "app/ui/window_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace vk {

class WindowFitTest : public QObject {
  Q_OBJECT

  // A work area such as a 1280x800 screen at 125 % leaves above a taskbar.
  const QRect area{0, 0, 1024, 608};

 private slots:
  // At 1200x860 the window exceeds the 1024x608 area in both directions, so moving it is not
  // enough and both sides have to shrink.
  void aLargeWindowIsMadeSmaller() {
    QWidget window;
    window.setGeometry(100, 50, 1200, 860);
    FitWindowInto(&window, area);
    QVERIFY(area.contains(window.frameGeometry()));
  }

  void aTitleBarAboveTheScreenIsBroughtBack() {
    QWidget window;
    window.setGeometry(120, -40, 800, 500);
    FitWindowInto(&window, area);
    // Only the top edge moves, from -40 to 0: 800x500 fits the area, and 120 + 800 = 920 stays
    // left of 1024, so size and left edge must be untouched.
    QCOMPARE(window.frameGeometry().top(), area.top());
    QCOMPARE(window.size(), QSize(800, 500));
    QCOMPARE(window.frameGeometry().left(), 120);
  }

  void theLayoutsMinimumWinsButTheTitleStaysReachable() {
    QWidget window;
    window.setMinimumSize(1100, 700);
    window.setGeometry(-30, -30, 1100, 700);
    FitWindowInto(&window, area);
    // A minimum of 1100x700 cannot fit into 1024x608, so only the top left corner can be required
    // to lie inside.
    QCOMPARE(window.size(), QSize(1100, 700));
    QVERIFY(area.contains(window.frameGeometry().topLeft()));
  }

  void everyShownWindowIsFitted() {
    // Install comes before show(), because nothing here calls FitWindowInto for this window.
    TWindowFit::Install();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.setGeometry(available.left() - 50, available.top() - 70, available.width() + 300,
                       available.height() / 2);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(available.contains(window.frameGeometry()));
  }
};

}  // namespace vk

QTEST_MAIN(vk::WindowFitTest)
#include "window_fit_test.moc"
