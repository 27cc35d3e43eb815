/*
 * Paints a group box without the style's help: a translucent rounded frame first, then a lighter
 * strip with the title over its top edge.
 */
#include "gradientgroupbox.h"

#include <QLinearGradient>
#include <QPainter>

namespace qv {

GradientGroupBox::GradientGroupBox(QWidget *parent) : QGroupBox(parent)
{
}

void GradientGroupBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int titleHeight = fontMetrics().height();
    // The top edge runs through the middle of the title, at y = 7 for a title 14 pixels high. The
    // half-pixel insets align the outline with the pixel grid.
    const QRectF frame = QRectF(rect()).adjusted(0.5, titleHeight / 2.0, -0.5, -0.5);
    QLinearGradient shade(0, frame.top(), 0, frame.bottom());
    shade.setColorAt(0, QColor(255, 255, 255, 110));
    shade.setColorAt(1, QColor(255, 255, 255, 20));
    painter.setPen(QColor(120, 120, 120));
    painter.setBrush(shade);
    painter.drawRoundedRect(frame, 3, 3);

    const QString title = this->title();
    const int textWidth = fontMetrics().horizontalAdvance(title);
    // Leaves 3 pixels on either side of the centred text.
    const QRect titleRect(8, 0, textWidth + 6, titleHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 170));
    painter.drawRect(titleRect);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(titleRect, Qt::AlignCenter, title);
}

} // namespace qv
