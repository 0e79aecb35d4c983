/*
 * Checks that work handed over by a worker thread runs on the user-interface thread while the
 * worker waits for it. The tests themselves run on that thread, so those with a worker keep
 * processing events until it sets its finished flag, and only then join it.
 */
#include "app/ui/qt_ui_dispatcher.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vk {

class QtUiDispatcherTest : public QObject {
  Q_OBJECT
 private slots:
  // Every window test program has the desktop program's hand-over from its start, so workers
  // started by the windows under test never call into them from their own threads.
  void windowTestsHaveTheProgramsHandOver() {
    QVERIFY(UiDispatcher() != nullptr);
    QVERIFY(UiDispatcher()->IsUiThread());
    bool ranOnUiThread = false;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
      RunOnUiThreadAndWait([&] {
        ranOnUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
      });
      finished = true;
    });
    // Joining before this wait would deadlock: the worker blocks until this thread processes
    // events.
    QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 10000);
    worker.join();
    QVERIFY(ranOnUiThread);
  }

  void callsFromWorkersRunOnTheUiThreadInOrder() {
    TQtUiDispatcher dispatcher;
    IUiDispatcher* const programs = UiDispatcher();
    SetUiDispatcher(&dispatcher);
    std::vector<int> seen;
    std::atomic<bool> allOnUiThread{true};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
      for (int i = 0; i < 100; ++i) {
        RunOnUiThreadAndWait([&, i] {
          if (QThread::currentThread() != QCoreApplication::instance()->thread())
            allOnUiThread = false;
          // No lock is needed: the worker waits out each call, and the vector is read only after
          // the join.
          seen.push_back(i);
        });
      }
      finished = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 10000);
    worker.join();
    // Put back before the checks, because a failing one returns at once and would leave the global
    // pointer at a destroyed local.
    SetUiDispatcher(programs);
    QVERIFY(allOnUiThread.load());
    QCOMPARE(seen.size(), size_t(100));
    for (int i = 0; i < 100; ++i) QCOMPARE(seen[i], i);
  }

  void anErrorReachesTheCaller() {
    TQtUiDispatcher dispatcher;
    std::atomic<bool> caught{false};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
      try {
        // The exception has to cross from the user-interface thread to this one, where the catch
        // sits.
        dispatcher.RunAndWait([] { throw std::runtime_error("boom"); });
      } catch (const std::runtime_error& e) {
        caught = std::string(e.what()) == "boom";
      }
      finished = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 10000);
    worker.join();
    QVERIFY(caught.load());
  }

  void aCallOnTheUiThreadRunsDirectly() {
    TQtUiDispatcher dispatcher;
    bool ran = false;
    // Waiting here for this thread's own event loop would never end, so the call must run inline.
    dispatcher.RunAndWait([&] { ran = true; });
    QVERIFY(ran);
  }
};

}  // namespace vk

QTEST_GUILESS_MAIN(vk::QtUiDispatcherTest)
#include "qt_ui_dispatcher_test.moc"
