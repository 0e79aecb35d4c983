// The system's style with the edges of buttons and group boxes kept whole at a fractional scale
// (125 %, 175 %): Windows' themed parts are drawn straight into the window's pixels, and there
// a part's rectangle and the window's clip are rounded apart, so the part's right or bottom line
// could fall one pixel outside the clip and be lost.
#pragma once

#include <QProxyStyle>
#include <QRect>
#include <QTransform>

namespace vk {

// The rectangle to draw a themed part in so that, mapped by transform (the painter's, to the
// window's device pixels) and rounded as the style rounds it, it ends inside the device pixels
// of bounds (the widget's rectangle, which the window clips to). Narrower or lower by a pixel
// where needed; unchanged without a plain scale.
QRect WholeEdgesRect(const QRect& part, const QRect& bounds, const QTransform& transform);

class TWholeEdgesStyle : public QProxyStyle {
 public:
  // Wraps the application's default style (owned by the application once set).
  TWholeEdgesStyle();

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
};

}  // namespace vk
