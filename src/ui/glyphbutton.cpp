/*
 * Paints a push button entirely by itself. Enter and leave events set m_hot and ask for a repaint,
 * and paintEvent then picks the frame and caption colours from it.
 */
#include "glyphbutton.h"

#include "chart.h"
#include "icons.h"

#include <QPainter>

namespace qv {

GlyphButton::GlyphButton(QWidget *parent) : QPushButton(parent)
{
    setAttribute(Qt::WA_Hover);
}

void GlyphButton::enterEvent(QEnterEvent *event)
{
    m_hot = true;
    update();
    QPushButton::enterEvent(event);
}

void GlyphButton::leaveEvent(QEvent *event)
{
    m_hot = false;
    update();
    QPushButton::leaveEvent(event);
}

void GlyphButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // drawRect with a one-pixel pen reaches one pixel past the given width, so an 80 pixel wide
    // button needs 79 to keep its right edge visible.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    QColor face = toQColor(kFace);
    if (isDown())
        face = face.darker(120);
    p.fillRect(r, face);
    p.setPen(toQColor(m_hot ? kHighlight : kFrame));
    p.drawRect(r);

    // Calling an empty std::function would throw, hence the test first.
    const QPixmap glyph = m_glyph ? m_glyph(isEnabled()) : informationGlyph(isEnabled());
    const int gy = (height() - glyph.height()) / 2;
    p.drawPixmap(4, gy, glyph);

    // The caption follows the glyph and is cut by the narrow face.
    const QRect textRect(4 + glyph.width() + 3, 0, width(), height());
    // Keeps a long caption from painting over the frame.
    p.setClipRect(r.adjusted(1, 1, -1, -1));
    p.setPen(toQColor(kTextShadow));
    p.drawText(textRect.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter, text());
    p.setPen(m_hot ? toQColor(kTextHighlight) : palette().color(QPalette::ButtonText));
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace qv
