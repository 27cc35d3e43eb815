/*
 * Checks the summary figures of a replay and the window labels they end up on. Each test builds a
 * small report, runs computeResult() on it and looks at the value, text, shown flag or colour of
 * the figures. A value can be computed and still not be shown, so the two are checked apart. The
 * last test follows the figures through the label table to the writes for both windows, where a
 * figure that is not shown leaves its labels unwritten.
 */
#include "output/figurelabels.h"
#include "replay/resultcomputation.h"
#include "reportbuilder.h"

#include <gtest/gtest.h>

#include <set>

using namespace qv;
using namespace testreports;

namespace {

// Stands in the report only. The figures count from the deposit typed for the run, which is why
// balances here lie near 1000 and not near 10000.
const QString kDeposit = QStringLiteral("10000.00");

// Pads the minute to two digits, so t(3) is "2019.01.02 10:03". Use 0 to 59, since the hour does
// not carry over.
QString t(int minute)
{
    return QStringLiteral("2019.01.02 10:%1").arg(minute, 2, 10, QLatin1Char('0'));
}

// One figure as a case expects it: its value (none: not computed), and the text it shows
// (empty: not shown).
struct Expected {
    std::optional<double> value;
    QString shown;
};

struct Case {
    const char *name;
    QStringList rows;
    QString limit;
    QString deposit;
    // Aggregate order matters: position f is compared with Figure(f), so a new or moved enum value
    // means changing each row of the table.
    std::array<Expected, kFigureCount> figures; // in the order of Figure
};

} // namespace

TEST(ResultSummary, FiguresCarryTheirValueAndWhetherTheRunShowsThem)
{
    const std::optional<double> none;
    // Drawdown is measured from the highest balance, not from the deposit. In the first case 1000
    // rises to 1100 and falls to 770, and 330 / 1100 is 30 percent; with only a loss of 100 it is
    // 100 / 1000, so 10. An amount of 0 is computed but has no text, while a count of 0 shows "0"
    // once a deal was accepted. The last case has a point where the deposit needs a comma, so not
    // even the counts are computed.
    const Case cases[] = {
        {"a profit, then a bigger loss",
         {openRow(t(0), "buy", "1"), closeRow(t(1), "close", "1", "100.00"), openRow(t(2), "sell", "2"),
          closeRow(t(3), "s/l", "2", "-330.00")},
         "5",
         "1000,00",
         {{{2, "2"}, {1, "1"}, {1, "1"}, {30, "30"}, {100, "100$"}, {-330, "-330$"}, {-230, "-230$"}, {770, "770$"}}}},
        // Nothing gained: the total profit is still computed (0), but no label shows it.
        {"only losses",
         {openRow(t(0), "buy", "1"), closeRow(t(1), "close", "1", "-100.00")},
         "5",
         "1000,00",
         {{{1, "1"}, {0, "0"}, {1, "1"}, {10, "10"}, {0, ""}, {-100, "-100$"}, {-100, "-100$"}, {900, "900$"}}}},
        {"only an opening accepted",
         {openRow(t(0), "buy", "1")},
         "5",
         "1000,00",
         {{{0, "0"}, {0, "0"}, {0, "0"}, {0, "0"}, {0, ""}, {0, ""}, {0, ""}, {1000, "1000$"}}}},
        // Nothing accepted: the counts are computed but not shown.
        {"order limit 0",
         {openRow(t(0), "buy", "1"), closeRow(t(1), "close", "1", "100.00")},
         "0",
         "1000,00",
         {{{0, ""}, {0, ""}, {0, ""}, {0, ""}, {0, ""}, {0, ""}, {0, ""}, {1000, "1000$"}}}},
        // Stopped part-way: the counts as the last accepted deal left them, no amount.
        {"a profit that is no number",
         {openRow(t(0), "buy", "1"), closeRow(t(1), "close", "1", "50.00"), openRow(t(2), "buy", "2"),
          closeRow(t(3), "close", "2", "abc")},
         "5",
         "1000,00",
         {{{1, "1"}, {1, "1"}, {0, "0"}, {0, "0"}, {none, ""}, {none, ""}, {none, ""}, {none, ""}}}},
        {"a deposit with a point",
         {openRow(t(0), "buy", "1"), closeRow(t(1), "close", "1", "50.00")},
         "5",
         "1000.00",
         {{{none, ""}, {none, ""}, {none, ""}, {none, ""}, {none, ""}, {none, ""}, {none, ""}, {none, ""}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestSet tests;
        tests.add(report(kDeposit, c.rows), QStringLiteral("r.htm"));
        const ResultOutput out = computeResult(tests, c.limit, c.deposit, nullptr);
        for (int f = 0; f < kFigureCount; ++f) {
            SCOPED_TRACE(f);
            const FigureResult &got = out.summary[Figure(f)];
            const Expected &want = c.figures[std::size_t(f)];
            // An ASSERT, because the value is dereferenced below and must not be empty there.
            ASSERT_EQ(got.value.has_value(), want.value.has_value());
            if (want.value) {
                // Compared as floats, with the few units of rounding that EXPECT_FLOAT_EQ allows.
                EXPECT_FLOAT_EQ(float(*got.value), float(*want.value));
            }
            EXPECT_EQ(got.shown, !want.shown.isEmpty());
            // The text is checked only for a shown figure; what a hidden one holds as text is left
            // open.
            if (got.shown) {
                EXPECT_EQ(got.text, want.shown);
            }
        }
    }
}

TEST(ResultSummary, ColoursFollowTheSignOfAmounts)
{
    TestSet tests;
    tests.add(report(kDeposit, {openRow(t(0), "buy", "1"), closeRow(t(1), "close", "1", "-100.00")}),
              QStringLiteral("r.htm"));
    const ResultOutput loss = computeResult(tests, QStringLiteral("5"), QStringLiteral("1000,00"), nullptr);
    // One loss of 100 on 1000: the net profit is -100 and red, the balance 900 and green.
    EXPECT_EQ(loss.summary[Figure::NetProfit].colour, clRed);
    EXPECT_EQ(loss.summary[Figure::FinalBalance].colour, clGreen);
    // The two counts have a fixed colour each: Profitable is green here although it is 0.
    EXPECT_EQ(loss.summary[Figure::Profitable].colour, clGreen);
    EXPECT_EQ(loss.summary[Figure::Losing].colour, clRed);
    // The number of deals and the drawdown carry no colour of their own, which is not the same as
    // green.
    EXPECT_EQ(loss.summary[Figure::Deals].colour, std::nullopt);
    EXPECT_EQ(loss.summary[Figure::MaxDrawdownPercent].colour, std::nullopt);
    // A balance below zero is red too.
    const ResultOutput below = computeResult(tests, QStringLiteral("5"), QStringLiteral("50,00"), nullptr);
    // The same loss on a deposit of 50 gives 50 - 100 = -50.
    EXPECT_EQ(below.summary[Figure::FinalBalance].text, QStringLiteral("-50$"));
    EXPECT_EQ(below.summary[Figure::FinalBalance].colour, clRed);
}

// Every figure reaches the balance chart window; the main window shows all but the balance;
// no label is named twice on one window; the writes of a run follow the table.
TEST(FigureLabels, OneTableMapsFiguresToLabels)
{
    // The window is part of both keys, so the same label name or figure may occur once on each
    // window; insert() reports false for a repeat on the same one.
    std::set<std::pair<int, std::string>> names;
    std::set<std::pair<int, int>> figures;
    for (const FigureLabel &l : figureLabels()) {
        EXPECT_TRUE(names.insert({int(l.form), l.name}).second) << l.name;
        EXPECT_TRUE(figures.insert({int(l.form), int(l.figure)}).second) << l.name;
    }
    // With eight figures this makes 7 labels on Form1 and 8 on Form2, 15 in all.
    for (int f = 0; f < kFigureCount; ++f) {
        EXPECT_EQ(figures.count({int(FormId::Form1), f}), Figure(f) == Figure::FinalBalance ? 0u : 1u) << f;
        EXPECT_EQ(figures.count({int(FormId::Form2), f}), 1u) << f;
    }

    TestSet tests;
    tests.add(report(kDeposit, {openRow(t(0), "buy", "1"), closeRow(t(1), "close", "1", "-100.00")}),
              QStringLiteral("r.htm"));
    const ResultOutput out = computeResult(tests, QStringLiteral("5"), QStringLiteral("1000,00"), nullptr);
    // Total profit is 0: its two labels are not written, the other thirteen are.
    const std::vector<LabelWrite> writes = labelWrites(out.summary);
    // 15 labels less the two of the total profit. A change to the label table or to which figures
    // are shown changes this number.
    EXPECT_EQ(writes.size(), 13u);
    EXPECT_FALSE(findLabelWrite(out.summary, FormId::Form1, u"Label2"));
    EXPECT_FALSE(findLabelWrite(out.summary, FormId::Form2, u"Label6"));
    // The balance of 1000 - 100 is positive, so its text and green colour reach the label
    // unchanged.
    EXPECT_EQ(findLabelWrite(out.summary, FormId::Form2, u"Label3"),
              (LabelWrite{FormId::Form2, QStringLiteral("Label3"), QStringLiteral("900$"), clGreen}));
    EXPECT_EQ(findLabelWrite(out.summary, FormId::Form1, u"Label4"),
              (LabelWrite{FormId::Form1, QStringLiteral("Label4"), QStringLiteral("-100$"), clRed}));
    EXPECT_FALSE(findLabelWrite(out.summary, FormId::Form1, u"Label3")) << "the main window has no balance";
}
