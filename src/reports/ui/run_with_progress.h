// Long work on a thread of its own while a progress window over the caller's window stays
// painted: the window thread goes on handling its events and waits for nothing outside the
// program, and the caller still gets the outcome as from a plain call.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

namespace vk {

// What the work calls, on its own thread, as it goes: work done so far and in all.
using TWorkProgress = std::function<void(int64_t done, int64_t total)>;

// Runs work on a new thread and returns once it has returned; an exception it raised is raised
// again here. Meanwhile a modal progress window named objectName ("dlgWorkProgress") shows
// label over parent, moving as the work reports (busy until its first report); input to the
// other windows waits, so nothing can start the same work twice.
void RunWithProgress(QWidget* parent, const QString& label,
                     const std::function<void(const TWorkProgress&)>& work);

inline constexpr const char* kWorkProgressName = "dlgWorkProgress";

}  // namespace vk
