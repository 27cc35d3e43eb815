#include "reports/testset.h"

#include "reports/reportfields.h"
#include "base/numconv.h"

namespace qv {

int TestSet::add(ReportText report, QString fileName)
{
    m_tests.push_back({std::move(report), std::move(fileName), true, LotMultiplier()});
    return count() - 1;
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
    return storeSingle(reportNumber(readInitialDeposit(tests.report(n))));
}

} // namespace qv
