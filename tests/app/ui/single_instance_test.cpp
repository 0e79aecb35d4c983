#include "app/ui/single_instance.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

namespace vk {

class SingleInstanceTest : public QObject {
  Q_OBJECT

  // A name of this test run only, so a running program of the same user is never disturbed.
  static QString Name(const char* tag) {
    return QString("VarnelKasjer.SingleInstanceTest.%1.%2")
        .arg(QCoreApplication::applicationPid())
        .arg(tag);
  }

 private slots:
  void theNameBelongsToTheUser() {
    const QString name = TSingleInstance::DefaultServerName();
    QVERIFY(name.startsWith("VarnelKasjer.SingleInstance."));
    QVERIFY(name.size() > QString("VarnelKasjer.SingleInstance.").size());
  }

  void aSecondStartAsksTheFirstToShowItsWindow() {
#ifdef _WIN32
    QSKIP("the local socket of POSIX systems; the Windows hand-over is run end to end");
#endif
    TSingleInstance first(Name("a"));
    QVERIFY(!first.ActivateRunningInstance(200));  // nobody runs yet
    QVERIFY(first.Listen());
    QSignalSpy shown(&first, &TSingleInstance::showRequested);

    // The second start runs elsewhere; here it blocks, so it gets a thread while this one
    // serves the first instance's event loop.
    std::atomic<int> result{-1};
    std::thread second([&] {
      TSingleInstance other(Name("a"));
      result = other.ActivateRunningInstance(5000) ? 1 : 0;
    });
    QTRY_VERIFY_WITH_TIMEOUT(result.load() != -1, 10000);
    second.join();
    QCOMPARE(result.load(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 10000);
  }

  void aDeadInstanceLeavesNoObstacle() {
#ifdef _WIN32
    QSKIP("the local socket of POSIX systems; the Windows hand-over is run end to end");
#endif
    // A socket name taken by a server that no longer answers (a crashed start leaves its socket
    // file behind on POSIX systems).
    {
      QLocalServer stale;
      stale.setSocketOptions(QLocalServer::UserAccessOption);
      QVERIFY(stale.listen(Name("b")));
      stale.close();
    }
    TSingleInstance next(Name("b"));
    QVERIFY(!next.ActivateRunningInstance(200));
    QVERIFY(next.Listen());
  }

  void otherTextIsIgnored() {
#ifdef _WIN32
    QSKIP("the local socket of POSIX systems; the Windows hand-over is run end to end");
#endif
    TSingleInstance first(Name("c"));
    QVERIFY(first.Listen());
    QSignalSpy shown(&first, &TSingleInstance::showRequested);
    std::atomic<bool> done{false};
    std::thread peer([&] {
      QLocalSocket s;
      s.connectToServer(Name("c"));
      if (s.waitForConnected(5000)) {
        s.write("hello\n");
        s.write(QByteArray(10000, 'x'));
        s.waitForBytesWritten(5000);
        s.disconnectFromServer();
      }
      done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
    peer.join();
    // A proper request afterwards is seen alone.
    std::atomic<int> result{-1};
    std::thread second([&] { result = TSingleInstance(Name("c")).ActivateRunningInstance(5000); });
    QTRY_VERIFY_WITH_TIMEOUT(result.load() != -1, 10000);
    second.join();
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 10000);
    QTest::qWait(50);
    QCOMPARE(shown.count(), 1);
  }
};

}  // namespace vk

QTEST_GUILESS_MAIN(vk::SingleInstanceTest)
#include "single_instance_test.moc"
