// Every window of the program inside the screen's work area (the screen less the taskbar) when
// it is shown: one larger than the area is made smaller (not below what its layout needs), and
// one placed partly outside, its title bar above the screen for instance, is moved in.
#pragma once

#include <QObject>
#include <QRect>

class QWidget;

namespace vk {

// Sizes and moves window so that its frame lies inside available, as far as its minimum size
// allows (then its top left corner stays inside, so that the title bar can be reached).
void FitWindowInto(QWidget* window, const QRect& available);

// Does FitWindowInto with the window's own screen for every top-level window as it is shown.
class TWindowFit : public QObject {
  Q_OBJECT
 public:
  // Watches every window of the application from now on (owned by the application).
  static void Install();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using QObject::QObject;
};

}  // namespace vk
