#include "app/ui/whole_edges_style.h"

#include <QPainter>
#include <QStyleOption>
#include <QWidget>
#include <memory>

namespace vk {

namespace {

// The end of a part that starts at start (device pixels) and is length long, rounded as
// QRectF::toRect rounds it (the style's way from its rectangle to the device's).
int RoundedEnd(qreal start, qreal length) {
  const int first = qRound(start);
  return first + qRound(length + (start - first) / 2);
}

bool Themed(QStyle::PrimitiveElement element) {
  return element == QStyle::PE_FrameGroupBox || element == QStyle::PE_PanelButtonCommand ||
         element == QStyle::PE_PanelButtonBevel;
}

// A copy of option whose rectangle ends inside the widget's device pixels; null where nothing
// needs to change.
std::unique_ptr<QStyleOption> Fitted(const QStyleOption* option, const QPainter* painter,
                                     const QWidget* widget) {
  if (!widget || !painter) return nullptr;
  const QRect rect = WholeEdgesRect(option->rect, widget->rect(), painter->deviceTransform());
  if (rect == option->rect) return nullptr;
  std::unique_ptr<QStyleOption> copy;
  if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
    copy = std::make_unique<QStyleOptionButton>(*button);
  } else if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option)) {
    copy = std::make_unique<QStyleOptionFrame>(*frame);
  } else {
    copy = std::make_unique<QStyleOption>(*option);
  }
  copy->rect = rect;
  return copy;
}

}  // namespace

QRect WholeEdgesRect(const QRect& part, const QRect& bounds, const QTransform& transform) {
  if (transform.type() > QTransform::TxScale || part.isEmpty()) return part;
  const QPointF origin = transform.map(QPointF(part.topLeft()));
  // A clip is mapped corner by corner and each corner rounded.
  const QPoint clipEnd =
      transform.map(QPointF(bounds.x() + bounds.width(), bounds.y() + bounds.height())).toPoint();
  QRect fitted = part;
  while (fitted.width() > 1 &&
         RoundedEnd(origin.x(), fitted.width() * transform.m11()) > clipEnd.x())
    fitted.setWidth(fitted.width() - 1);
  while (fitted.height() > 1 &&
         RoundedEnd(origin.y(), fitted.height() * transform.m22()) > clipEnd.y())
    fitted.setHeight(fitted.height() - 1);
  return fitted;
}

TWholeEdgesStyle::TWholeEdgesStyle() : QProxyStyle(nullptr) {}

void TWholeEdgesStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                     QPainter* painter, const QWidget* widget) const {
  const auto fitted = Themed(element) ? Fitted(option, painter, widget) : nullptr;
  QProxyStyle::drawPrimitive(element, fitted ? fitted.get() : option, painter, widget);
}

void TWholeEdgesStyle::drawControl(ControlElement element, const QStyleOption* option,
                                   QPainter* painter, const QWidget* widget) const {
  const auto fitted = element == CE_PushButtonBevel ? Fitted(option, painter, widget) : nullptr;
  QProxyStyle::drawControl(element, fitted ? fitted.get() : option, painter, widget);
}

}  // namespace vk
