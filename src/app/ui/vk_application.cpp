/*
 * Guards Qt's event delivery: an exception leaving a handler becomes a message for OnException or,
 * when that is empty, the log, and the event is reported as not handled.
 */
#include "app/ui/vk_application.h"

#include <exception>

#include "base/log.h"

namespace vk {

TVkApplication::TVkApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TVkApplication::notify(QObject* receiver, QEvent* event) {
  std::string message;
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "unknown error";
  }
  if (OnException)
    OnException(message);
  else
    AddToLog(llError, "TfrrMain.hndOnException", message);
  return false;
}

}  // namespace vk
