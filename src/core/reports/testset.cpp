#include "reports/testset.h"

#include "base/numconv.h"
#include "reports/mt5report.h"
#include "reports/reportfields.h"

namespace qv {

int TestSet::add(ReportText report, QString fileName)
{
    m_tests.push_back({std::move(report), std::move(fileName), true, LotMultiplier()});
    return count() - 1;
}

TestSet TestSet::takeOut(const std::vector<int> &chosen)
{
    TestSet taken;
    std::vector<Test> kept;
    kept.reserve(m_tests.size());
    auto next = chosen.begin();
    for (int k = 0; k < count(); ++k) {
        while (next != chosen.end() && *next < k)
            ++next;
        if (next != chosen.end() && *next == k)
            taken.m_tests.push_back(std::move(m_tests[std::size_t(k)]));
        else
            kept.push_back(std::move(m_tests[std::size_t(k)]));
    }
    m_tests = std::move(kept);
    return taken;
}

QString TestSet::checkListCaption(int slot, const QString &fileName)
{
    return QStringLiteral("Тест №") + QString::number(slot + 1) + QStringLiteral("- ") + fileName;
}

QString TestSet::checkListCaption(int slot, const QString &fileName, const LotMultiplier &multiplier)
{
    const QString caption = checkListCaption(slot, fileName);
    return multiplier.isOne() ? caption : caption + u' ' + multiplier.mark();
}

float initialDepositOf(const TestSet &tests, int n)
{
    return storeSingle(reportNumber(initialDepositText(tests.report(n))));
}

std::optional<QString> currencyNote(const TestSet &tests)
{
    QStringList currencies;
    for (int k = 0; k < tests.count(); ++k) {
        const Mt5Report *mt5 = tests.ticked(k) ? tests.report(k).mt5() : nullptr;
        if (mt5 && !mt5->currency.isEmpty() && !currencies.contains(mt5->currency))
            currencies << mt5->currency;
    }
    if (currencies.size() < 2)
        return std::nullopt;
    return QStringLiteral("Валюты счетов отчётов различаются (%1): суммы сложены без пересчёта.")
        .arg(currencies.join(QStringLiteral(", ")));
}

} // namespace qv
