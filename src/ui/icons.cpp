/*
 * Draws the program's pictures with QPainter each time they are asked for and caches none of them.
 * The application icon scales with a size argument, the button glyphs share one template that
 * prepares a 16 × 16 canvas and the colours, and the logo reuses the icon at 64 pixels. A
 * QGuiApplication must exist before pixmaps can be made.
 */
#include "icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace qv {

QPixmap applicationIconPixmap(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // All measures are fractions of the size: at 48 pixels the corner radius is 5.76 and the
    // circle radius 8.16.
    const qreal s = size;
    QLinearGradient blue(0, 0, 0, s);
    blue.setColorAt(0, QColor(52, 120, 220));
    blue.setColorAt(1, QColor(18, 64, 160));
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.12, s * 0.12);

    // Three joined circles: three strategies in one account.
    const QPointF centres[3] = {{s * 0.30, s * 0.64}, {s * 0.70, s * 0.64}, {s * 0.50, s * 0.32}};
    const qreal r = s * 0.17;
    // The links stay at least one pixel wide; at size 10 the scaled 0.7 is raised to 1.
    QPen link(Qt::white, std::max<qreal>(1.0, s * 0.07));
    p.setPen(link);
    p.drawLine(centres[0], centres[1]);
    p.drawLine(centres[1], centres[2]);
    p.drawLine(centres[2], centres[0]);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (const QPointF &c : centres)
        p.drawEllipse(c, r, r);
    return pm;
}

QIcon applicationIcon()
{
    QIcon icon;
    // Each size is drawn on its own, so Qt can pick a matching picture instead of scaling a single
    // one.
    for (int size : {16, 24, 32, 48})
        icon.addPixmap(applicationIconPixmap(size));
    return icon;
}

namespace {

// The glyph buttons' 16 × 16 pictures: drawn in blue on white, or in greys when disabled.
template <typename Draw>
QPixmap glyph(bool enabled, Draw &&draw)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The callback receives the painter, the outline colour and the fill colour, in that order.
    draw(p, enabled ? QColor(30, 80, 200) : QColor(128, 128, 128), enabled ? QColor(Qt::white) : QColor(225, 225, 225));
    return pm;
}

} // namespace

QPixmap informationGlyph(bool enabled)
{
    return glyph(enabled, [&](QPainter &p, const QColor &outline, const QColor &fill) {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(0.5, 0.5, 15, 11.5), 3, 3);
        QPainterPath tail;
        tail.moveTo(4, 11.5);
        tail.lineTo(3.5, 15.5);
        tail.lineTo(8, 11.5);
        // Joined into one path, so the outline runs around both shapes. Drawn apart, the tail's
        // top edge would cut across the bubble.
        bubble = bubble.united(tail);
        p.setPen(QPen(outline, 1));
        p.setBrush(fill);
        p.drawPath(bubble);
        p.setPen(Qt::NoPen);
        p.setBrush(outline);
        p.drawEllipse(QPointF(8, 3.5), 1.2, 1.2);
        p.drawRect(QRectF(7, 5.5, 2, 4.5));
    });
}

QPixmap analysisGlyph(bool enabled)
{
    return glyph(enabled, [&](QPainter &p, const QColor &outline, const QColor &fill) {
        p.setPen(QPen(outline, 1));
        p.setBrush(fill);
        // Each entry is x, y, width and height, and all three bars end at 14.5: 8.5 + 6, 4.5 + 10
        // and 6.5 + 8.
        const QRectF bars[3] = {{1.5, 8.5, 3, 6}, {6.5, 4.5, 3, 10}, {11.5, 6.5, 3, 8}};
        for (const QRectF &b : bars)
            p.drawRect(b);
        // This colour is not one of the two passed in, so it has to follow the enabled state
        // itself.
        QPen line(enabled ? QColor(200, 30, 30) : QColor(110, 110, 110), 1.5);
        p.setPen(line);
        p.drawPolyline(QPolygonF({{1, 6}, {6, 2.5}, {10, 4.5}, {15, 1}}));
    });
}

QPixmap portfolioSearchGlyph(bool enabled)
{
    return glyph(enabled, [&](QPainter &p, const QColor &outline, const QColor &fill) {
        // A magnifier over three joined strategies: looking for the combination.
        p.setPen(QPen(outline, 1));
        p.setBrush(fill);
        p.drawEllipse(QPointF(6.5, 6.5), 5.5, 5.5);
        p.setBrush(outline);
        p.setPen(Qt::NoPen);
        for (const QPointF c : {QPointF(4.5, 8), QPointF(8.5, 8), QPointF(6.5, 4.5)})
            p.drawEllipse(c, 1.3, 1.3);
        p.setPen(QPen(outline, 2.4, Qt::SolidLine, Qt::RoundCap));
        // The handle starts just outside the lens, whose edge lies at about 10.4 on the diagonal.
        p.drawLine(QPointF(10.6, 10.6), QPointF(14.5, 14.5));
    });
}

QPixmap logoPixmap()
{
    QImage img(161, 102, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPixmap(4, 4, applicationIconPixmap(64));
    // A rising balance curve beside the mark, fading out to the right.
    QLinearGradient fade(70, 0, 161, 0);
    fade.setColorAt(0, QColor(18, 64, 160, 255));
    fade.setColorAt(1, QColor(18, 64, 160, 40));
    QPainterPath curve;
    curve.moveTo(72, 60);
    const qreal ys[] = {60, 52, 56, 44, 47, 33, 38, 24, 27, 14};
    // moveTo has already used the first value. The last point is 72 + 9 * 9.5 = 157.5, inside the
    // width of 161, and since y grows downwards the falling values make a rising curve.
    for (int i = 1; i < 10; ++i)
        curve.lineTo(72 + i * 9.5, ys[i]);
    p.setPen(QPen(QBrush(fade), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(curve);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(20);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(18, 64, 160));
    p.drawText(QRect(4, 72, 157, 28), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Quorvane"));
    // Finishes the drawing before the image is converted.
    p.end();
    return QPixmap::fromImage(img);
}

} // namespace qv
