/*
 * Fills a grid with one row per year: twelve month columns, then the year's total. setMonths keeps
 * a copy of the figures, and saveTable builds its table from that copy rather than from the texts
 * in the grid. The job runner is borrowed by reference, not owned, and while it is busy a save
 * request does nothing.
 */
#include "monthlyreturnstab.h"

#include "analysis/drawdowntables.h"
#include "jobrunner.h"
#include "output/numberformat.h"
#include "tableexport.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qv {

namespace {

QTableWidgetItem *cellItem(const MonthCell &cell)
{
    auto *item = new QTableWidgetItem;
    item->setTextAlignment(Qt::AlignCenter);
    // A month without closed deals stays a blank cell, which tells it apart from a month whose
    // deals came to zero.
    if (cell.closes == 0)
        return item;
    item->setText(valueText(ValueKind::Money, cell.net) + u'\n' + valueText(ValueKind::Percent, cell.percent));
    item->setToolTip(QStringLiteral("Закрытых сделок: %1").arg(cell.closes));
    // Without a colour from monthColour the cell keeps the table's own background.
    if (const auto colour = monthColour(cell)) {
        QColor c(colour->red(), colour->green(), colour->blue());
        c.setAlpha(120); // the bars' colours, light enough to read the numbers on
        item->setBackground(c);
    }
    return item;
}

} // namespace

MonthlyReturnsTab::MonthlyReturnsTab(JobRunner &jobs, QWidget *parent) : QWidget(parent), m_jobs(jobs)
{
    setObjectName(QStringLiteral("PageMonths"));
    auto *layout = new QVBoxLayout(this);
    m_grid = new QTableWidget(this);
    m_grid->setObjectName(QStringLiteral("TableMonths"));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A filled cell holds two lines of text, so rows take their height from the contents.
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    layout->addWidget(m_grid, 1);
    auto *row = new QHBoxLayout;
    auto *note = new QLabel(QStringLiteral("Результат закрытых сделок месяца и его доля от баланса на начало "
                                           "месяца (на начало года для итога); баланс начинается с "
                                           "виртуального депозита."),
                            this);
    note->setWordWrap(true);
    row->addWidget(note, 1);
    auto *save = new QPushButton(QStringLiteral("Сохранить таблицу…"), this);
    save->setObjectName(QStringLiteral("ButtonSaveMonths"));
    connect(save, &QPushButton::clicked, this, &MonthlyReturnsTab::saveTable);
    row->addWidget(save);
    layout->addLayout(row);
}

void MonthlyReturnsTab::setMonths(const MonthlyReturns &months)
{
    m_months = months;
    // This deletes the old items and both sets of header texts, so the headers are written anew on
    // each call. The sizes come next because an item needs an existing row and column.
    m_grid->clear();
    m_grid->setColumnCount(13);
    m_grid->setRowCount(int(months.years.size()));
    QStringList headers;
    for (int m = 0; m < 12; ++m)
        headers << monthCaption(m);
    headers << QStringLiteral("Год");
    m_grid->setHorizontalHeaderLabels(headers);
    QStringList years;
    for (std::size_t y = 0; y < months.years.size(); ++y) {
        const YearRow &row = months.years[y];
        years << QString::number(row.year);
        for (int m = 0; m < 12; ++m)
            m_grid->setItem(int(y), m, cellItem(row.months[std::size_t(m)]));
        QTableWidgetItem *total = cellItem(row.total);
        QFont bold = total->font();
        bold.setBold(true);
        total->setFont(bold);
        // Column 12 follows months 0 to 11. The grid takes ownership of the item.
        m_grid->setItem(int(y), 12, total);
    }
    m_grid->setVerticalHeaderLabels(years);
}

void MonthlyReturnsTab::saveTable()
{
    // Nothing in this tab disables the button during a job, so the request is turned away here.
    if (m_jobs.isBusy())
        return;
    saveTableAs(this, m_jobs, monthTable(m_months));
}

} // namespace qv
