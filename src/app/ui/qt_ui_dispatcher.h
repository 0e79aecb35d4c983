// The hand-over to the user-interface thread in the desktop program: a call from another thread
// is queued to the Qt main thread and the caller blocks until it has run.
#pragma once

#include <QObject>

#include "base/ui_dispatch.h"

namespace vk {

class TQtUiDispatcher : public QObject, public IUiDispatcher {
  Q_OBJECT
 public:
  // Must be created on the thread that runs the Qt event loop.
  TQtUiDispatcher();

  void RunAndWait(const std::function<void()>& fn) override;
  bool Post(std::function<void()> fn) override;
  bool IsUiThread() const override;
};

}  // namespace vk
