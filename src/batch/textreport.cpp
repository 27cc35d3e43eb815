/*
 * Renders one outcome as a plain-text report and writes it to a stream as UTF-8. The whole report
 * grows in a single string: the list of tests, the labels of both windows, the counts, then an
 * error, a note and the analysis sections where the outcome has them. The helpers append to that
 * string, so the order of the calls is the order on the page. Sections with columns first collect
 * their cells as rows, heading included, because a column's width is known only once the last row
 * is there.
 */
#include "report.h"

#include "outofsamplereport.h"

#include "analysis/drawdowntables.h"

#include <QByteArray>
#include <algorithm>

namespace qv::batch {

namespace {

// Labels keep their order in the outcome; those of the other form are skipped, so one list serves
// both windows.
void appendWindow(QString &text, const Outcome &o, FormId form, const QString &title)
{
    text += title + u'\n';
    for (const ShownLabel &l : o.labels) {
        if (l.label->form == form)
            text += QStringLiteral("  %1 %2\n").arg(QString::fromUtf8(l.label->caption), l.text);
    }
}

// Columns right-aligned to their widest cell.
void appendTable(QString &text, const std::vector<QStringList> &rows)
{
    // Rows may differ in length: the widths grow to the longest row, and a short row simply ends
    // early. Widths count UTF-16 units, not UTF-8 bytes, so a Cyrillic letter takes one place.
    std::vector<qsizetype> widths;
    for (const QStringList &row : rows) {
        widths.resize(std::max(widths.size(), std::size_t(row.size())), 0);
        for (qsizetype c = 0; c < row.size(); ++c)
            widths[std::size_t(c)] = std::max(widths[std::size_t(c)], row[c].size());
    }
    for (const QStringList &row : rows) {
        // This space plus the one before each cell indents the table by two. With "7" and "120" in
        // one column, the width is 3 and "7" is padded to "  7".
        text += QStringLiteral(" ");
        for (qsizetype c = 0; c < row.size(); ++c)
            text += u' ' + row[c].rightJustified(widths[std::size_t(c)]);
        text += u'\n';
    }
}

void appendAnalysis(QString &text, const PortfolioAnalysis &a)
{
    text += QStringLiteral("\nStatistics:\n");
    for (const StatisticInfo &info : statisticTable())
        text +=
            QStringLiteral("  %1 %2\n").arg(QString::fromUtf8(info.caption), valueText(info.kind, a[info.statistic]));
    text += QStringLiteral("\nPer test:\n");
    std::vector<QStringList> rows(1);
    for (const PerTestColumn &column : perTestColumns())
        rows[0] << QString::fromUtf8(column.caption);
    for (const TestAnalysis &t : a.tests) {
        QStringList &row = rows.emplace_back();
        // The cells run over the same column list as the headings above, which keeps each value
        // under its caption.
        for (std::size_t c = 0; c < perTestColumns().size(); ++c)
            row << valueText(perTestColumns()[c].kind, perTestCell(t, c));
    }
    appendTable(text, rows);
}

void appendTearSheet(QString &text, const Outcome &o)
{
    if (o.drawdowns) {
        text += QStringLiteral("\nDrawdowns:\n");
        // worst() is called with its default count, so at most ten periods are printed, deepest
        // first.
        const CsvTable periods = drawdownPeriodTable(o.drawdowns->worst());
        std::vector<QStringList> rows{periods.header};
        for (qsizetype r = 0; r < periods.rowCount; ++r) {
            QStringList cells = periods.row(r);
            // The table's figures carry a decimal point, while this report shows a comma. The
            // first three columns are skipped because their dates contain points too: "2019.01.02"
            // stays, "12.50" becomes "12,50".
            for (qsizetype c = 3; c < cells.size(); ++c)
                cells[c].replace(u'.', u',');
            rows.push_back(cells);
        }
        appendTable(text, rows);
        for (const QString &line : drawdownSummaryLines(*o.drawdowns))
            text += QStringLiteral("  ") + line + u'\n';
    }
    if (o.months) {
        text += QStringLiteral("\nMonths:\n");
        std::vector<QStringList> rows(1);
        rows[0] << QString();
        for (int m = 0; m < 12; ++m)
            rows[0] << monthCaption(m);
        rows[0] << QStringLiteral("Год");
        for (const YearRow &y : o.months->years) {
            // Each year takes two rows, money and below it per cent, whose first cell is blank.
            // The reference points into rows, so it must not be used after the push_back below,
            // which may move the elements.
            QStringList &money = rows.emplace_back(QStringList{QString::number(y.year)});
            QStringList percent{QString()};
            // Index 12 stands for the year's total, which lands under the last heading. A month
            // without closes is left blank, which tells it apart from one that ended at zero.
            for (std::size_t m = 0; m <= 12; ++m) {
                const MonthCell &cell = m < 12 ? y.months[m] : y.total;
                money << (cell.closes ? valueText(ValueKind::Money, cell.net) : QString());
                percent << (cell.closes ? valueText(ValueKind::Percent, cell.percent) : QString());
            }
            rows.push_back(percent);
        }
        appendTable(text, rows);
    }
}

} // namespace

bool writeText(std::FILE *out, const Outcome &o)
{
    QString text;
    for (int k = 0; k < o.tests.count(); ++k) {
        text += (o.tests.ticked(k) ? QStringLiteral("[x] ") : QStringLiteral("[ ] "))
            + TestSet::checkListCaption(k, o.tests.fileName(k), o.tests.multiplier(k)) + u'\n';
    }
    text += u'\n';
    appendWindow(text, o, FormId::Form1, QStringLiteral("Main window:"));
    appendWindow(text, o, FormId::Form2, QStringLiteral("Balance chart window:"));
    text += QStringLiteral("\nrows: %1\npoints: %2\nkept deals: %3\nbars: %4\n")
                .arg(o.result.table.size())
                .arg(o.result.points.size())
                .arg(o.result.closedCount())
                .arg(o.frequency.bars.size());
    // An error is part of the report and does not affect the return value, which speaks for the
    // stream alone.
    if (const std::optional<QString> error = o.error())
        text += QStringLiteral("error: ") + *error + u'\n';
    if (o.note)
        text += QStringLiteral("note: ") + *o.note + u'\n';
    if (const std::optional<PortfolioAnalysis> analysis = analysisOf(o))
        appendAnalysis(text, *analysis);
    appendTearSheet(text, o);
    if (o.outOfSample)
        text += QString::fromStdString(outOfSampleText(o.split, *o.outOfSample, TextFigures::Full));

    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, std::size_t(utf8.size()), out);
    // Flushing first pushes out buffered bytes, so a write that fails late, on a full disk for
    // example, still turns the result to false.
    return std::fflush(out) == 0 && !std::ferror(out);
}

} // namespace qv::batch
