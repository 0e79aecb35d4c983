// Long work on a thread of its own while a progress window stays painted: the window thread goes
// on handling its events and waits for nothing outside the program, and the caller still gets
// the outcome as from a plain call.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

namespace vk {

// What the work calls, on its own thread, as it goes: work done so far and in all.
using TWorkProgress = std::function<void(int64_t done, int64_t total)>;

inline constexpr const char* kWorkProgressName = "dlgWorkProgress";

struct TProgressWindow {
  QString title;  // empty: the title of parent's window
  QString label;
  // 0: the window shows at once, busy until the work's first report, and input to the other
  // windows waits, so nothing can start the same work twice. Otherwise it shows only once the
  // work has reported and has run this long, so that quick work shows nothing; for work that
  // no window could start again (the start-up, before any other window shows).
  int showAfterMs = 0;
  QString objectName = kWorkProgressName;
};

// Runs work on a new thread and returns once it has returned; an exception it raised is raised
// again here. Meanwhile the modal progress window over parent moves as the work reports.
void RunWithProgress(QWidget* parent, const TProgressWindow& window,
                     const std::function<void(const TWorkProgress&)>& work);

}  // namespace vk
