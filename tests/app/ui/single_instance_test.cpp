#include "app/ui/single_instance.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "support/log_capture.h"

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
  void initTestCase() {
    // The user's private folder of this run, so that the real one is never touched.
    QVERIFY(FRuntime.isValid());
    qputenv("XDG_RUNTIME_DIR", FRuntime.path().toLocal8Bit());
  }

  void theNameBelongsToTheUser() {
    const QString name = TSingleInstance::DefaultServerName();
#ifdef _WIN32
    QVERIFY(name.startsWith("VarnelKasjer.SingleInstance."));
    QVERIFY(name.size() > QString("VarnelKasjer.SingleInstance.").size());
#else
    // Not in the shared temporary folder, where anyone could take it first: in a folder that
    // only the user may enter.
    const std::filesystem::path path = name.toStdString();
    QVERIFY(path.is_absolute());
    QCOMPARE(QString::fromStdString(path.parent_path().parent_path().string()), FRuntime.path());
    struct stat st {};
    QCOMPARE(::lstat(path.parent_path().c_str(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_mode & 0777, 0700u);
    QCOMPARE(st.st_uid, ::geteuid());
#endif
  }

  // A program of another user listening at the name is ignored with a warning, and this start
  // takes the name over.
  void aListenerOfAnotherUserIsIgnored() {
#ifdef _WIN32
    QSKIP("the local socket of POSIX systems");
#else
    if (::geteuid() != 0) QSKIP("making a listener of another user needs root");
    const QString name = TSingleInstance::DefaultServerName();
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      // Bound as root in the private folder, listening as nobody: the listener's credentials
      // are those it had when it began to listen.
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const QByteArray path = name.toLocal8Bit();
      std::memcpy(address.sun_path, path.constData(), path.size());
      const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      ::setresuid(65534, 65534, 65534) == 0 && ::listen(fd, 8) == 0;
      const char byte = ok ? '1' : '0';
      [[maybe_unused]] const ssize_t n = ::write(ready[1], &byte, 1);
      for (;;) ::pause();
    }
    QVERIFY(child > 0);
    ::close(ready[1]);
    char byte = 0;
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
    ::close(ready[0]);
    struct Reap {
      pid_t pid;
      ~Reap() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    } reap{child};
    QCOMPARE(byte, '1');

    test::TLogCapture log;
    TSingleInstance start;
    QVERIFY(!start.ActivateRunningInstance(2000));
    QVERIFY(log.Has(llWarning,
                    "TSingleInstance.ActivateRunningInstance - a program of another "
                    "user (uid 65534) listens at " +
                        name.toStdString() + ": ignored"));
    QVERIFY(start.Listen());
#endif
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

 private:
  QTemporaryDir FRuntime;
};

}  // namespace vk

QTEST_GUILESS_MAIN(vk::SingleInstanceTest)
#include "single_instance_test.moc"
