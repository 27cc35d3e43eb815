// A run: what a portfolio and a command line make of it, and the one load of its reports.

#include "base/workcontrol.h"
#include "portfolio/portfolio.h"
#include "portfolio/run.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>

using namespace qv;

namespace {

QString fixture(const char *name)
{
    return QStringLiteral(QUORVANE_FIXTURES "/") + QString::fromLatin1(name);
}

// The starting point for each options case. Test 2 is already unticked and test 3 already has the
// multiplier 1,5, so an option can meet a setting that is there before it. Indexes count from 0,
// while the options count tests from 1.
Portfolio fourReports()
{
    Portfolio p = portfolioOf({QStringLiteral("a.htm"), QStringLiteral("b.htm"), QStringLiteral("c.htm"),
                               QStringLiteral("d.htm")});
    p.reports[1].ticked = false;
    p.reports[2].multiplier = LotMultiplier::fromText(u"1,5");
    p.limitText = QStringLiteral("3");
    p.depositText = QStringLiteral("2000,00");
    p.period = Period::Month;
    return p;
}

} // namespace

TEST(PortfolioOptions, ApplyOverThePortfolioOrNotAtAll)
{
    struct Case {
        const char *what;
        PortfolioOptions options;
        std::optional<QString> problem;
        // Left empty for refused options, where the portfolio must stay as it was.
        std::function<void(Portfolio &)> expected; // what the options change
    };
    const auto untick = [](QStringList numbers) {
        PortfolioOptions o;
        o.untick = std::move(numbers);
        return o;
    };
    const auto weights = [](QStringList w) {
        PortfolioOptions o;
        o.weights = std::move(w);
        return o;
    };
    PortfolioOptions texts;
    texts.limit = QStringLiteral("-5");
    // An empty text is still a given option and replaces the portfolio's deposit, unlike a deposit
    // that is not set at all.
    texts.deposit = QString();
    texts.period = Period::Day;
    PortfolioOptions mixed = untick({"1"});
    // Test 3 goes from 1,5 back to 1, which must equal a default LotMultiplier; a weight replaces
    // the old multiplier and is not multiplied with it.
    mixed.weights = QStringList{"2=0,5", "3=1"};
    // Unticking 4, 2 and 4 again changes only test 4, because test 2 was unticked before; an
    // untick sets the state and does not toggle it. The upper bound 4 in the messages is the
    // number of reports. "+1" and " 1" are refused although a lenient number reader would take
    // both as 1.
    const Case cases[] = {
        {"nothing", {}, std::nullopt, [](Portfolio &) {}},
        {"texts as typed, even empty", texts, std::nullopt,
         [](Portfolio &p) {
             p.limitText = QStringLiteral("-5");
             p.depositText = QString();
             p.period = Period::Day;
         }},
        {"untick after the file's ticks, twice is once", untick({"4", "2", "4"}), std::nullopt,
         [](Portfolio &p) { p.reports[3].ticked = false; }},
        {"untick and weights, the last weight wins", mixed, std::nullopt,
         [](Portfolio &p) {
             p.reports[0].ticked = false;
             p.reports[1].multiplier = LotMultiplier::fromText(u"0,5");
             p.reports[2].multiplier = LotMultiplier();
         }},
        {"untick of no test", untick({"5"}), QStringLiteral("--untick needs a test number from 1 to 4, not '5'"), {}},
        {"untick zero", untick({"0"}), QStringLiteral("--untick needs a test number from 1 to 4, not '0'"), {}},
        {"untick signed", untick({"+1"}), QStringLiteral("--untick needs a test number from 1 to 4, not '+1'"), {}},
        {"untick spaced", untick({" 1"}), QStringLiteral("--untick needs a test number from 1 to 4, not ' 1'"), {}},
        {"weight without a test", weights({"=2"}),
         QStringLiteral("--weight needs N=W with a test number N from 1 to 4, not '=2'"), {}},
        {"weight without a multiplier sign", weights({"2"}),
         QStringLiteral("--weight needs N=W with a test number N from 1 to 4, not '2'"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Portfolio p = fourReports();
        const std::optional<QString> problem = c.options.applyTo(p);
        EXPECT_EQ(problem, c.problem);
        Portfolio expected = fourReports();
        // Calling an empty std::function throws, so refused cases skip it and are compared with an
        // untouched portfolio.
        if (c.expected)
            c.expected(expected);
        EXPECT_EQ(p, expected);
    }
    // A multiplier out of range names the weight and the multiplier's own reason; an earlier
    // valid option does not take effect either.
    PortfolioOptions bad = untick({"1"});
    // The bad weight stands between a valid untick and a valid limit. Had either been applied
    // before the weight was checked, the comparison with fourReports() at the end would fail.
    bad.weights = QStringList{"2=500"};
    bad.limit = QStringLiteral("7");
    Portfolio p = fourReports();
    const std::optional<QString> problem = bad.applyTo(p);
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->startsWith(QStringLiteral("--weight 2=500: "))) << problem->toStdString();
    // The prefix "--weight 2=500: " has 16 characters, so more than 20 shows that a reason really
    // follows it.
    EXPECT_GT(problem->size(), 20);
    EXPECT_EQ(p, fourReports());
}

TEST(PortfolioOptions, PeriodsByName)
{
    EXPECT_EQ(periodNamed(u"day"), Period::Day);
    EXPECT_EQ(periodNamed(u"month"), Period::Month);
    // The name must match exactly: other case, a trailing space or an empty text gives no period.
    for (const char16_t *other : {u"", u"Day", u"week", u"day "})
        EXPECT_FALSE(periodNamed(other)) << QString::fromUtf16(other).toStdString();
}

TEST(RunLoad, TheReportsComeInOrderWithTheirTicksMultipliersAndSettings)
{
    // Three different kinds of report file, so the load has to recognise each one by itself; the
    // third must come out as an MT5 tester report.
    Portfolio p = portfolioOf({fixture("report_cp1251.htm"), fixture("report_utf16le.htm"),
                               fixture("mt5_hedging_en.htm")});
    p.reports[1].ticked = false;
    p.reports[2].multiplier = LotMultiplier::fromText(u"0,5");
    p.limitText = QStringLiteral("2");
    p.depositText = QStringLiteral("300,00");
    p.period = Period::Month;
    RobustnessSettings r;
    r.split = QStringLiteral("2019.01.05");
    p.robustness = r;

    // With false the load ends at a report it cannot open; with true it goes on past it.
    const RunLoad load = loadRun(p, false);
    EXPECT_TRUE(load.missing.empty());
    EXPECT_TRUE(load.changed.empty());
    // The qualifier is needed: a test body is a member of a class derived from testing::Test,
    // whose own Run would be found first.
    const qv::Run &run = load.run;
    ASSERT_EQ(run.tests.count(), 3);
    // fileName() is the name without its folder, path() the full path as the portfolio gave it.
    EXPECT_EQ(run.tests.fileName(0), QStringLiteral("report_cp1251.htm"));
    EXPECT_EQ(run.tests.path(2), fixture("mt5_hedging_en.htm"));
    EXPECT_EQ(run.tests.report(2).format, ReportFormat::Mt5Tester);
    EXPECT_GT(run.tests.report(0).dealRows, 0);
    EXPECT_EQ(run.splitDay(), QDate(2019, 1, 5));
    // The run is the portfolio again, but for the fingerprints it does not keep.
    EXPECT_EQ(run.portfolio(), p);

    // splitDay() reads year.month.day, as in 2019.01.05 above. A day-first text gives no day
    // instead of a guessed one, and so does a portfolio without robustness settings.
    RobustnessSettings unreadable;
    unreadable.split = QStringLiteral("5.1.2019");
    p.robustness = unreadable;
    EXPECT_FALSE(p.splitDay());
    p.robustness.reset();
    EXPECT_FALSE(p.splitDay());
}

TEST(RunLoad, AMissingReportIsNamedByItsNumberAndStopsTheLoadUnlessEveryReportIsWanted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("gone.htm"));
    QStringList paths{fixture("report_cp1251.htm"), missing};
    // Many reports after the missing one: read side by side, some are loaded before the failure
    // is known, yet none of them joins a load that stops there.
    for (int k = 0; k < 40; ++k)
        paths << fixture("report_utf8_bom.htm");
    const Portfolio p = portfolioOf(paths);

    const RunLoad stopped = loadRun(p, false);
    ASSERT_EQ(stopped.missing.size(), 1u);
    EXPECT_EQ(stopped.missing[0].number, 2);
    EXPECT_EQ(stopped.missing[0].error, QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(missing));
    // Only the report before the gap is kept, even if later ones had already been read.
    EXPECT_EQ(stopped.run.tests.count(), 1);

    const RunLoad every = loadRun(p, true);
    ASSERT_EQ(every.missing.size(), 1u);
    EXPECT_EQ(every.missing[0].number, 2);
    // 42 paths less the missing one. Later reports move up, so index 1 now holds the third path,
    // while missing[0].number still counts places in the portfolio from 1.
    ASSERT_EQ(every.run.tests.count(), 41);
    EXPECT_EQ(every.run.tests.fileName(1), QStringLiteral("report_utf8_bom.htm"));
}

TEST(RunLoad, AReportThatChangedSinceItsFingerprintIsLoadedAndNamed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString same = dir.filePath(QStringLiteral("same.htm"));
    const QString grown = dir.filePath(QStringLiteral("grown.htm"));
    const QString edited = dir.filePath(QStringLiteral("edited.htm"));
    for (const QString &copy : {same, grown, edited})
        ASSERT_TRUE(QFile::copy(fixture("report_cp1251.htm"), copy));
    // Taken before any copy is altered. The three copies have the same bytes at this point, so one
    // fingerprint serves for all of them.
    const FileFingerprint before = fingerprintFile(same);
    {
        // The file object lives in its own block so that it is closed, and its data written out,
        // before loadRun() reads the file.
        QFile f(grown);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("\n");
    }
    {
        // The same size, one byte else.
        QFile f(edited);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // Swaps the last byte for a different one, whatever it was. The size stays the same, so
        // only the hash can reveal the change.
        bytes[bytes.size() - 1] = bytes.back() == 'x' ? 'y' : 'x';
        // readAll() left the position at the end; without going back, the write would append a
        // second copy and change the size.
        f.seek(0);
        f.write(bytes);
    }
    Portfolio p = portfolioOf({same, grown, fixture("report_utf16le.htm"), edited});
    // Report 2 gets no fingerprint, so there is nothing to compare it with and it must not appear
    // among the changed ones.
    for (const int k : {0, 1, 3})
        p.reports[std::size_t(k)].fingerprint = before;
    const RunLoad load = loadRun(p, true);
    EXPECT_TRUE(load.missing.empty());
    ASSERT_EQ(load.run.tests.count(), 4);
    ASSERT_EQ(load.changed.size(), 2u);
    // slot counts from 0, unlike the number of a missing report, which counts from 1.
    EXPECT_EQ(load.changed[0].slot, 1);
    EXPECT_EQ(load.changed[0].saved, before);
    EXPECT_EQ(load.changed[0].now, fingerprintFile(grown));
    // One byte more for the appended "\n": the file was opened without the text flag, so the line
    // break is not translated.
    EXPECT_EQ(load.changed[0].now.size, before.size + 1);
    EXPECT_EQ(load.changed[1].slot, 3);
    EXPECT_EQ(load.changed[1].now.size, before.size);
    EXPECT_NE(load.changed[1].now.sha256, before.sha256);
    EXPECT_EQ(load.changed[1].now, fingerprintFile(edited));
}

TEST(RunLoad, ACancelStopsTheLoadAndReportsItsProgress)
{
    // The fields are atomic because reports are read side by side, so these calls may come from
    // several threads.
    struct Control : WorkControl {
        std::atomic<bool> cancel{false};
        // Starts at -1 so that a reading phase that was never announced cannot pass for one with 0
        // reports.
        std::atomic<std::int64_t> total{-1};
        std::atomic<std::int64_t> done{0};
        bool cancelRequested() const override { return cancel; }
        void phase(WorkPhase phase, std::int64_t t) override
        {
            // Totals of other phases are ignored, so they cannot overwrite the number of reports
            // to read.
            if (phase == WorkPhase::Reading)
                total = t;
        }
        void progress(std::int64_t d) override { done = std::max<std::int64_t>(done, d); }
    };
    QStringList paths;
    for (int k = 0; k < 8; ++k)
        paths << fixture("report_cp1251.htm");
    {
        Control control;
        // The scope is declared after the control it points to and so ends before it. The block
        // also ends this scope before the cancelled control gets its own.
        const WorkScope scope(&control);
        const RunLoad load = loadRun(portfolioOf(paths), true);
        EXPECT_EQ(load.run.tests.count(), 8);
        EXPECT_EQ(control.total, 8);
        EXPECT_EQ(control.done, 8);
    }
    Control cancelled;
    cancelled.cancel = true;
    const WorkScope scope(&cancelled);
    // The cancel is set before the load begins, and the load must answer with the exception, not
    // with a partly filled RunLoad.
    EXPECT_THROW(loadRun(portfolioOf(paths), true), WorkCancelled);
}
