#pragma once

#include <qcustomplot.h>

#include <functional>

namespace qv {

// The labels of points at whole x on a time axis, thinned so that neighbours never overlap:
// every k-th point for the smallest k of 1, 2, 5, 10, 20 ... that keeps the shown labels
// apart. Shared by every chart whose x is a deal's position.
class PointLabelTicker : public QCPAxisTicker {
public:
    using Count = std::function<int()>;
    using Label = std::function<QString(int)>;
    using Width = std::function<double()>;

    // width: the pixels the axis spans; by default its axis rectangle's.
    PointLabelTicker(const QCPAxis *axis, Count count, Label label, Width width = {});

    void generate(const QCPRange &range, const QLocale &locale, QChar formatChar, int precision, QVector<double> &ticks,
                  QVector<double> *subTicks, QVector<QString> *tickLabels) override;

    // Pixels kept free between two labels.
    static constexpr int labelGap = 8;

private:
    const QCPAxis *m_axis;
    Count m_count;
    Label m_label;
    Width m_width;
};

} // namespace qv
