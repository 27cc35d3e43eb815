#pragma once

#include <optional>

namespace qv {

// Figures beyond the eight of the result computation, defined once for every place that
// shows them (the portfolio search, the portfolio analysis, the batch). Computed in double
// precision.

// The largest fall of a balance below its running peak, in money. The peak starts at the
// starting balance (the virtual deposit), as for the drawdown in per cent.
class MoneyDrawdown {
public:
    explicit MoneyDrawdown(double start = 0) : m_peak(start) {}
    void add(double balance)
    {
        if (balance > m_peak)
            m_peak = balance;
        if (m_peak - balance > m_max)
            m_max = m_peak - balance;
    }
    double max() const { return m_max; }

private:
    double m_peak;
    double m_max = 0;
};

// Net profit per unit of the largest drawdown in money; none without a drawdown.
inline std::optional<double> recoveryFactor(double netProfit, double maxDrawdownMoney)
{
    if (!(maxDrawdownMoney > 0))
        return std::nullopt;
    return netProfit / maxDrawdownMoney;
}

// Total profit per unit of total loss (its magnitude); none without a loss.
inline std::optional<double> profitFactor(double totalProfit, double totalLoss)
{
    if (!(totalLoss < 0))
        return std::nullopt;
    return totalProfit / -totalLoss;
}

} // namespace qv
