/*
 * Brings top-level windows inside their screen's work area at the moment they are shown. A filter
 * on the application object sees the Show events, picks out windows and dialogs, and hands each to
 * the fitting function, which resizes first and then places the frame by its new outer size.
 */
#include "app/ui/window_fit.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace vk {

void FitWindowInto(QWidget* window, const QRect& available) {
  if (!window || available.isEmpty()) return;
  // The frame (title bar and borders) as the system draws it; before it is known, none.
  const QRect frame = window->frameGeometry();
  const QSize extra(frame.width() - window->width(), frame.height() - window->height());
  const QSize room = available.size() - extra;
  const QSize wanted(std::min(window->width(), room.width()),
                     std::min(window->height(), room.height()));
  const QSize size = wanted.expandedTo(window->minimumSize());
  if (size != window->size()) window->resize(size);
  const QSize outer = size + extra;
  // The left edge is applied last, so it wins when both cannot fit. In an area from 0 to 1000, a
  // frame 300 wide at 900 moves to 700, and one 1200 wide goes to 0.
  const int x =
      std::max(available.left(),
               std::min(frame.left(), available.left() + available.width() - outer.width()));
  const int y =
      std::max(available.top(),
               std::min(frame.top(), available.top() + available.height() - outer.height()));
  if (x != frame.left() || y != frame.top()) window->move(x, y);
}

void TWindowFit::Install() {
  qApp->installEventFilter(new TWindowFit(qApp));
}

bool TWindowFit::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    const Qt::WindowType type = widget->windowType();
    // Popups, tool tips and tool windows have other types and stay where they were put.
    if (widget->isWindow() && (type == Qt::Window || type == Qt::Dialog)) {
      if (const QScreen* screen = widget->screen())
        FitWindowInto(widget, screen->availableGeometry());
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace vk
