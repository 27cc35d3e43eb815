/*
 * Fills the widget with a vertical gradient whose stops depend on m_mode; setMode stores the mode
 * and schedules the repaint.
 */
#include "gradientbackground.h"

#include "chart.h"

#include <QLinearGradient>
#include <QPainter>

namespace qv {

GradientBackground::GradientBackground(QWidget *parent) : QWidget(parent)
{
    // Clicks go to whatever lies beneath, and children of this widget would get none either.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GradientBackground::setMode(Mode mode)
{
    m_mode = mode;
    update();
}

void GradientBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, toQColor(kEdge));
    if (m_mode == Mode::EdgesToMiddle) {
        g.setColorAt(0.5, toQColor(kMiddle));
        g.setColorAt(1, toQColor(kEdge));
    } else {
        g.setColorAt(1, toQColor(kMiddle));
    }
    painter.fillRect(rect(), g);
}

} // namespace qv
