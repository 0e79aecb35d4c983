// Opening a file with the desktop's associated program and knowing whether that worked. Windows'
// shell says so at once; elsewhere xdg-open says it by its exit status, which is awaited with the
// windows still painting, so that "no program for this file" is not reported as an open file.
#pragma once

#include <QString>
#include <QUrl>
#include <chrono>

namespace vk {

// True when the associated program took the file. A program still running after patience has
// taken it (a desktop that runs the viewer in the foreground of xdg-open). Failures are logged
// under "TfrmReport.OpenWithAssociatedProgram".
bool OpenWithAssociatedProgram(const QUrl& url,
                               std::chrono::milliseconds patience = std::chrono::seconds(10));

// The opener program used outside Windows; "xdg-open" unless the tests name another.
void SetDesktopOpenerProgram(const QString& program);

}  // namespace vk
