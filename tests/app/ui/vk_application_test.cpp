// The application object keeps running when an event handler raises, and logs the error.
#include "app/ui/vk_application.h"

#include <QEvent>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/log.h"
#include "support/log_capture.h"

namespace {

class TThrowing : public QObject {
 public:
  bool event(QEvent* e) override {
    // The two throws differ on purpose: a runtime_error carries text through std::exception, an
    // int has none. The checks in main expect "boom in handler" for the first and "unknown error"
    // for the second.
    if (e->type() == QEvent::User) throw std::runtime_error("boom in handler");
    if (e->type() == QEvent::User + 1) throw 42;
    return QObject::event(e);
  }
};

int Fail(const char* what) {
  std::fprintf(stderr, "FAIL: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the application object is built, since Qt picks its platform plugin then;
  // offscreen lets the test run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  vk::TVkApplication app(argc, argv);
  const vk::test::TLogCapture log;
  TThrowing target;
  QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
  QCoreApplication::postEvent(&target, new QEvent(QEvent::Type(QEvent::User + 1)));
  bool after = false;
  // Nothing else here ends the loop, and it fires only if the loop is still running, so after
  // stays false if a throw stops it.
  QTimer::singleShot(0, [&] {
    after = true;
    QCoreApplication::exit(0);
  });
  const int rc = app.exec();
  if (rc != 0) return Fail("event loop did not end normally");
  if (!after) return Fail("the loop stopped at the error");
  auto has = [&](const std::string& text) { return log.Has(vk::llError, text); };
  if (!has("TfrrMain.hndOnException - boom in handler")) return Fail("error not logged");
  if (!has("TfrrMain.hndOnException - unknown error")) return Fail("non-standard error not logged");
  std::printf("PASS: errors of event handlers are logged and the program goes on\n");
  return 0;
}
