#include "reports/testset.h"

#include "reports/reportfields.h"
#include "base/numconv.h"

namespace qv {

int TestSet::add(ReportText report, QString fileName)
{
    m_tests.push_back({std::move(report), std::move(fileName), true});
    return count() - 1;
}

QString TestSet::checkListCaption(int slot, const QString &fileName)
{
    return QStringLiteral("Тест №") + QString::number(slot + 1) + QStringLiteral("- ") + fileName;
}

float initialDepositOf(const TestSet &tests, int n)
{
    return storeSingle(reportNumber(initialDepositText(tests.report(n))));
}

} // namespace qv
