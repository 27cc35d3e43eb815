/*
 * Shows a drawdown analysis as summary lines above a table of its worst periods, and hands the
 * same periods on for saving. setDrawdowns fills both widgets and keeps the periods; saveTable
 * later rebuilds the table from that copy, so it needs neither the analysis nor the texts on
 * screen.
 */
#include "drawdownstab.h"

#include "analysis/drawdowntables.h"
#include "jobrunner.h"
#include "tableexport.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qv {

namespace {

// The rows of a table as the window shows them: decimal commas in its number columns.
void fillTableWidget(QTableWidget &widget, const CsvTable &table)
{
    widget.clear();
    // The column count comes before the captions, because labels beyond the existing columns would
    // be dropped.
    widget.setColumnCount(int(table.header.size()));
    widget.setRowCount(int(table.rowCount));
    widget.setHorizontalHeaderLabels(table.header);
    for (qsizetype r = 0; r < table.rowCount; ++r) {
        const QStringList cells = table.row(r);
        for (int c = 0; c < cells.size(); ++c) {
            // The flags may be fewer than the cells; a column without one is treated as text.
            const bool numeric = std::size_t(c) < table.numeric.size() && table.numeric[std::size_t(c)];
            // The replacement works on a copy, turning "12.5" into "12,5" on screen and leaving
            // the table's own cell alone. The widget owns the item once it is set.
            auto *item = new QTableWidgetItem(numeric ? QString(cells[c]).replace(u'.', u',') : cells[c]);
            if (numeric)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            widget.setItem(int(r), c, item);
        }
    }
    widget.resizeColumnsToContents();
}

} // namespace

DrawdownsTab::DrawdownsTab(JobRunner &jobs, QWidget *parent) : QWidget(parent), m_jobs(jobs)
{
    setObjectName(QStringLiteral("PageDrawdowns"));
    auto *layout = new QVBoxLayout(this);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("LabelDrawdownSummary"));
    m_summary->setToolTip(
        QStringLiteral("Застой: самое долгое время между двумя новыми максимумами баланса, последний отрезок до "
                       "последней сделки тоже. Индекс язвы: корень из среднего квадрата просадки в процентах после "
                       "каждой закрывающей сделки. Максимум начинается с виртуального депозита."));
    layout->addWidget(m_summary);
    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("TableDrawdowns"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *save = new QPushButton(QStringLiteral("Сохранить таблицу…"), this);
    save->setObjectName(QStringLiteral("ButtonSaveDrawdowns"));
    connect(save, &QPushButton::clicked, this, &DrawdownsTab::saveTable);
    row->addWidget(save);
    layout->addLayout(row);
}

void DrawdownsTab::setDrawdowns(const DrawdownAnalysis &drawdowns)
{
    // Kept as a member because the analysis is only borrowed for this call, while a save can come
    // at a later click.
    m_worst = drawdowns.worst();
    m_summary->setText(drawdownSummaryLines(drawdowns).join(u'\n'));
    fillTableWidget(*m_table, drawdownPeriodTable(m_worst));
}

void DrawdownsTab::saveTable()
{
    // A click while the runner is busy is ignored without a message.
    if (m_jobs.isBusy())
        return;
    saveTableAs(this, m_jobs, drawdownPeriodTable(m_worst));
}

} // namespace qv
