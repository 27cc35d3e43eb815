/*
 * Picks which whole points of the visible range get a tick and a label. The generate method
 * guesses a step from a sample of label widths, lays out the ticks and measures neighbouring
 * labels, raising the step until they are far enough apart. Ticks sit at multiples of the step, so
 * scrolling at an unchanged step keeps them on the same points.
 */
#include "pointlabelticker.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>

namespace qv {

namespace {

constexpr double kMinSpacing = 30;

// Smallest of 1, 2, 5, 10, 20, 50 ... not below the given count of points.
double niceStepAtLeast(double units)
{
    // Starting at 1 keeps the step a whole number of points however far the axis is zoomed in: 0.3
    // gives 1, 8.5 gives 10, 21 gives 50.
    double magnitude = 1;
    for (;;) {
        for (double m : {1.0, 2.0, 5.0})
            if (m * magnitude >= units)
                return m * magnitude;
        magnitude *= 10;
    }
}

} // namespace

PointLabelTicker::PointLabelTicker(const QCPAxis *axis, Count count, Label label, Width width)
    : m_axis(axis), m_count(std::move(count)), m_label(std::move(label)), m_width(std::move(width))
{
}

void PointLabelTicker::generate(const QCPRange &range, const QLocale &, QChar, int, QVector<double> &ticks,
                                QVector<double> *subTicks, QVector<QString> *tickLabels)
{
    ticks.clear();
    if (subTicks)
        subTicks->clear();
    if (tickLabels)
        tickLabels->clear();

    const int n = m_count();
    // Points exist from 0 to n - 1 only: with 8 points, a range of -0.5 to 9.7 is cut to 0 to 7.
    const double first = std::max(0.0, std::ceil(range.lower));
    const double last = std::min(double(n - 1), std::floor(range.upper));
    const double pixels = m_width ? m_width() : m_axis->axisRect()->width();
    if (n == 0 || first > last || pixels <= 0 || range.size() <= 0)
        return;
    const double perUnit = pixels / range.size();
    const QFontMetrics metrics(m_axis->tickLabelFont());
    const auto widthAt = [&](double x) {
        return metrics.boundingRect(QRect(), Qt::AlignHCenter | Qt::TextDontClip, m_label(int(x))).width();
    };

    // A first guess from a sample of the visible labels; the check below has the last word.
    constexpr int samples = 32;
    int widest = 0;
    for (int k = 0; k < samples; ++k)
        widest = std::max(widest, widthAt(first + std::floor((last - first) * k / (samples - 1))));
    // For example, 800 pixels over a range of 100 make 8 pixels a point; a widest label of 60
    // needs 68 / 8 = 8.5 points, so the step is 10.
    double step = niceStepAtLeast(std::max(double(widest + labelGap), kMinSpacing) / perUnit);

    QVector<double> widths;
    for (;;) {
        ticks.clear();
        widths.clear();
        for (double x = std::ceil(first / step) * step; x <= last; x += step) {
            ticks.append(x);
            widths.append(widthAt(x));
        }
        bool apart = true;
        // Labels are centred on their ticks, so asking for the wider one's full width is stricter
        // than the two halves need.
        for (int i = 1; i < ticks.size() && apart; ++i)
            apart = (ticks[i] - ticks[i - 1]) * perUnit >= std::max(widths[i], widths[i - 1]) + labelGap;
        if (apart)
            break;
        // Half as much again lands on the very next step: 1 to 2, 2 to 5, 5 to 10. The loop ends
        // at the latest when fewer than two ticks are left to compare.
        step = niceStepAtLeast(step * 1.5);
    }
    if (tickLabels)
        for (double x : ticks)
            tickLabels->append(m_label(int(x)));
}

} // namespace qv
