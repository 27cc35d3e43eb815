/*
 * Turns one run into everything the windows display for a result. The computation comes first and
 * the other steps draw on its output: the analysis input takes some of its vectors, the frequency
 * grouping reads its closed deals, and its points become the line chart. checkWork() sits between
 * the costly steps so that a cancel need not wait for them all.
 */
#include "resultsteps.h"

#include "base/workcontrol.h"

#include <QStringList>

namespace qv {

namespace {

// What a saved picture of the result says of itself: the tests, the limit and deposit texts
// as typed, and the dates of the first and last deal in the table.
QString pictureTitle(const TestSet &tests, const QString &limitText, const QString &depositText, const DealTable &table)
{
    QStringList numbers;
    for (int k = 0; k < tests.count(); ++k)
        if (tests.ticked(k))
            numbers << QString::number(k + 1);
    // Slots count from 0 and the title from 1, so ticked slots 0 and 2 read "1, 3". The three
    // texts go into one arg() call, so a "%1" typed into a field stays as it is.
    QString title = QStringLiteral("Тесты: %1 · ограничение ордеров: %2 · виртуальный депозит: %3")
                        .arg(numbers.join(QStringLiteral(", ")), limitText, depositText);
    if (table.size() > 0)
        title += QStringLiteral(" · %1 – %2")
                     .arg(table.record(0).time().left(10), table.record(table.size() - 1).time().left(10));
    return title;
}

// What the analysis reads of a result, taken before the windows take the rest.
std::shared_ptr<const AnalysisInput> analysisInputOf(ResultOutput &out, const Run &run)
{
    // The table and summary are copied because the caller still needs them in out. The four moved
    // members must not be read from out after this call.
    auto result = std::make_shared<ResultOutput>();
    result->table = out.table;
    result->summary = out.summary;
    result->accepted = std::move(out.accepted);
    result->openingsRefused = std::move(out.openingsRefused);
    result->dealRows = std::move(out.dealRows);
    result->closedBalances = std::move(out.closedBalances);
    result->deposit = out.deposit;
    result->anyTicked = out.anyTicked;
    result->error = out.error;
    auto input = std::make_shared<AnalysisInput>();
    input->result = std::move(result);
    for (int k = 0; k < run.tests.count(); ++k) {
        input->fileNames << run.tests.fileName(k);
        if (run.tests.ticked(k))
            input->tickedSlots.push_back(k);
    }
    // The input owns its own copy of the tests, so it does not depend on how long the run lives.
    input->tests = std::make_shared<TestSet>(run.tests);
    input->limitText = run.limitText;
    input->depositText = run.depositText;
    return input;
}

} // namespace

ResultSteps computeResultSteps(const Run &run, bool grouping, const SharedDeals &previous)
{
    ResultSteps s;
    s.out = std::make_shared<ResultOutput>(computeResult(run.tests, run.limitText, run.depositText, previous));
    checkWork();
    s.analysis = analysisInputOf(*s.out, run);
    if (grouping && !s.out->error)
        s.frequency = std::make_shared<FrequencyOutput>(frequencyAnalysis(s.out->closedDeals, run.period));
    checkWork();
    s.points = std::make_shared<Chart::Prepared>(Chart::prepare(s.out->points.toVector(), Chart::Style::Line));
    checkWork();
    // The bars are moved into the prepared chart, so frequency->bars is no longer to be read after
    // this.
    if (s.frequency && s.frequency->grouped)
        s.bars = std::make_shared<Chart::Prepared>(Chart::prepare(std::move(s.frequency->bars), Chart::Style::Bar));
    s.title = pictureTitle(run.tests, run.limitText, run.depositText, s.out->table);
    if (!s.out->error)
        s.note = currencyNote(run.tests);
    return s;
}

} // namespace qv
