/*
 * Keeps the tests in one vector whose positions are the slots, so adding returns the last position
 * and taking tests out renumbers those that stay. The free functions read a set without changing
 * it: one gives a starting deposit, the other a warning about mixed currencies.
 */
#include "reports/testset.h"

#include "base/numconv.h"
#include "reports/reportfields.h"

#include <QFileInfo>

namespace qv {

int TestSet::add(LoadedReport report, const QString &path)
{
    return add(std::make_shared<const LoadedReport>(std::move(report)), path);
}

int TestSet::add(SharedReport report, const QString &path, bool ticked, LotMultiplier multiplier)
{
    m_tests.push_back({std::move(report), path, QFileInfo(path).fileName(), ticked, std::move(multiplier)});
    return count() - 1;
}

TestSet TestSet::takeOut(const std::vector<int> &chosen)
{
    TestSet taken;
    std::vector<Test> kept;
    kept.reserve(m_tests.size());
    // One walk merges the ascending slots with the tests. For {1, 1, 3} out of four tests, the
    // second 1 is skipped at k = 2, so slots 1 and 3 leave while 0 and 2 become 0 and 1. A slot
    // listed after a larger one would be missed.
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

void TestSet::releaseDeals()
{
    for (Test &t : m_tests) {
        // The loaded report is shared and const, so a reduced copy takes its place here; other
        // holders of the old pointer still have the deals.
        auto bare = std::make_shared<LoadedReport>();
        bare->format = t.report->format;
        bare->dealRows = t.report->dealRows;
        bare->deposit = t.report->deposit;
        bare->currency = t.report->currency;
        t.report = std::move(bare);
    }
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
    return storeSingle(reportNumber(tests.report(n).deposit));
}

std::optional<QString> currencyNote(const TestSet &tests)
{
    QStringList currencies;
    for (int k = 0; k < tests.count(); ++k) {
        const QString &currency = tests.report(k).currency;
        // Unticked tests and reports without a stated currency cannot cause the note.
        if (tests.ticked(k) && !currency.isEmpty() && !currencies.contains(currency))
            currencies << currency;
    }
    if (currencies.size() < 2)
        return std::nullopt;
    return QStringLiteral("Валюты счетов отчётов различаются (%1): суммы сложены без пересчёта.")
        .arg(currencies.join(QStringLiteral(", ")));
}

} // namespace qv
