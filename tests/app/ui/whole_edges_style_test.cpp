// At a fractional scale a themed part is drawn in a rectangle that ends inside the window's
// clip of its widget, so that its right and bottom line stay.
#include "app/ui/whole_edges_style.h"

#include <QTest>

namespace vk {

namespace {

// The device pixel after the part as the style rounds it, and the clip's end, both in x.
int PartEnd(const QRect& part, const QTransform& t) {
  const qreal start = t.map(QPointF(part.topLeft())).x();
  const int first = qRound(start);
  return first + qRound(part.width() * t.m11() + (start - first) / 2);
}

int ClipEnd(const QRect& bounds, const QTransform& t) {
  return t.map(QPointF(bounds.x() + bounds.width(), 0)).toPoint().x();
}

// The painter of a widget at `left` (logical) in a window scaled by `scale`.
QTransform WidgetTransform(qreal scale, int left, int top = 0) {
  return QTransform(scale, 0, 0, scale, left * scale, top * scale);
}

}  // namespace

class WholeEdgesStyleTest : public QObject {
  Q_OBJECT

 private slots:
  void theCasesSeenAt125Percent_data() {
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("fitted");
    // "Anuluj" of the editor: its right line fell one pixel outside the clip.
    QTest::newRow("cancel button") << 814 << 543 << QSize(75, 24) << QSize(74, 24);
    // "Zatwierdź" beside it ended inside the clip and stays as it is.
    QTest::newRow("ok button") << 735 << 543 << QSize(75, 24) << QSize(75, 24);
    QTest::newRow("whole pixels") << 8 << 8 << QSize(80, 24) << QSize(80, 24);
  }

  void theCasesSeenAt125Percent() {
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(QSize, size);
    QFETCH(QSize, fitted);
    const QRect part(QPoint(0, 0), size);
    QCOMPARE(WholeEdgesRect(part, part, WidgetTransform(1.25, left, top)).size(), fitted);
  }

  // Every place and width at the usual fractional scales: the part ends inside the clip and
  // gives up at most one logical pixel.
  void everyPartEndsInsideItsClip() {
    for (const qreal scale : {1.25, 1.5, 1.75}) {
      for (int left = 0; left < 48; ++left) {
        for (int width = 2; width < 48; ++width) {
          const QTransform t = WidgetTransform(scale, left);
          const QRect part(0, 0, width, 20);
          const QRect fitted = WholeEdgesRect(part, part, t);
          QVERIFY2(
              PartEnd(fitted, t) <= ClipEnd(part, t),
              qPrintable(
                  QStringLiteral("scale %1 left %2 width %3").arg(scale).arg(left).arg(width)));
          QVERIFY(fitted.width() >= width - 1);
          QCOMPARE(fitted.topLeft(), part.topLeft());
        }
      }
    }
  }

  void nothingChangesAtWholeScalesOrUnderARotation() {
    const QRect part(0, 0, 75, 24);
    QCOMPARE(WholeEdgesRect(part, part, WidgetTransform(1.0, 813)), part);
    QCOMPARE(WholeEdgesRect(part, part, WidgetTransform(2.0, 813)), part);
    QTransform rotated;
    rotated.rotate(30);
    QCOMPARE(WholeEdgesRect(part, part, rotated), part);
  }
};

}  // namespace vk

QTEST_MAIN(vk::WholeEdgesStyleTest)
#include "whole_edges_style_test.moc"
