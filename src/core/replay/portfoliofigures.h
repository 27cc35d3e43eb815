#pragma once

#include <algorithm>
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
        m_peak = std::max(m_peak, balance);
        m_max = std::max(m_max, m_peak - balance);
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

// The figures of the accepted closes, fed their profits in replay order: the plain run's
// analysis and the search's ranking both read them from here, so they are the same numbers.
// The balance is the virtual deposit plus the running sum, so the drawdown follows the sum
// from 0.
class CloseFigures {
public:
    void add(double profit)
    {
        m_sum += profit;
        m_drawdown.add(m_sum);
        // Adding +0 changes no sum here: neither starts at -0 nor can become it.
        m_totalProfit += profit > 0 ? profit : 0.0;
        m_totalLoss += profit < 0 ? profit : 0.0;
    }
    double totalProfit() const { return m_totalProfit; }
    double totalLoss() const { return m_totalLoss; }
    double netProfit() const { return m_totalProfit + m_totalLoss; }
    double maxDrawdownMoney() const { return m_drawdown.max(); }
    std::optional<double> recoveryFactor() const { return qv::recoveryFactor(netProfit(), maxDrawdownMoney()); }
    std::optional<double> profitFactor() const { return qv::profitFactor(m_totalProfit, m_totalLoss); }

private:
    double m_sum = 0;
    MoneyDrawdown m_drawdown{0};
    double m_totalProfit = 0;
    double m_totalLoss = 0;
};

} // namespace qv
