// Linked into every window test program: the program's own hand-over to the user-interface
// thread is set up as soon as the Qt application exists, as the desktop program does in main().
// Without it a worker (the serial line, the spooler's timer) would run its calls into the
// windows on its own thread, beside the test's thread, and corrupt what both touch.
#include <QCoreApplication>

#include "app/ui/qt_ui_dispatcher.h"
#include "base/ui_dispatch.h"

namespace {

vk::TQtUiDispatcher* g_dispatcher = nullptr;

void RemoveDispatcher() {
  if (vk::UiDispatcher() == g_dispatcher) vk::SetUiDispatcher(nullptr);
  delete g_dispatcher;
  g_dispatcher = nullptr;
}

void InstallDispatcher() {
  g_dispatcher = new vk::TQtUiDispatcher;
  vk::SetUiDispatcher(g_dispatcher);
  // Post routines run while the application still exists, before its thread data goes.
  qAddPostRoutine(RemoveDispatcher);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallDispatcher)
