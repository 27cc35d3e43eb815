/*
 * Shows the analysis of one run in tabs and saves it as a table or a whole report. The setRun
 * method stores the run and marks the window stale; refresh, called at once if the window is
 * visible and otherwise by the next showEvent, either says why there is nothing to analyse or
 * starts a background job. Its result comes back through onAnalysed, which fills the tabs and
 * emits analysisShown; the robustness tab gets the run straight from setRun. Here m_run is the run
 * wanted, m_shownRun the one last taken up for analysis, and m_pending says that its view is still
 * awaited.
 */
#include "portfolioanalysiswindow.h"

#include "analysisreport.h"
#include "drawdownstab.h"
#include "equityplot.h"
#include "errorpresenter.h"
#include "filedialogs.h"
#include "fonts.h"
#include "icons.h"
#include "jobrunner.h"
#include "keytracker.h"
#include "monthlyreturnstab.h"
#include "output/numberformat.h"
#include "output/savefile.h"
#include "progressstrip.h"
#include "robustnesstab.h"
#include "tableexport.h"
#include "underwaterchart.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <qcustomplot.h>

namespace qv {

namespace {

// Clears the editable flag alone, so the cell can still be selected. The statistics table needs
// this per item because its edit triggers are left at their defaults.
void setReadOnly(QTableWidgetItem *item)
{
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
}

// Holds the one hook shared by all windows of this class. It is returned by reference so that
// setReportSaveHook can replace what saveReport calls; while it is empty, the real dialog runs.
PortfolioAnalysisWindow::ReportSaveHook &reportSaveHook()
{
    static PortfolioAnalysisWindow::ReportSaveHook hook;
    return hook;
}

QString htmlFilter()
{
    return QStringLiteral("Отчёт HTML (*.html *.htm)");
}

QString pdfReportFilter()
{
    return QStringLiteral("Отчёт PDF (*.pdf)");
}

} // namespace

PortfolioAnalysisWindow::PortfolioAnalysisWindow(QWidget *parent) : QWidget(parent)
{
    // Comes before the window asks for its font by name below.
    installFontSubstitutes();
    setObjectName(QStringLiteral("FormAnalysis"));
    setWindowTitle(QStringLiteral("Анализ портфеля"));
    setWindowIcon(applicationIcon());
    QFont windowFont(QStringLiteral("MS Sans Serif"));
    windowFont.setPixelSize(11);
    setFont(windowFont);
    resize(820, 560);

    auto *layout = new QVBoxLayout(this);
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("LabelState"));
    m_state->setWordWrap(true);
    // Copied from the label, so that only the weight differs from the window's font.
    QFont bold = m_state->font();
    bold.setBold(true);
    m_state->setFont(bold);
    layout->addWidget(m_state);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("TabsAnalysis"));
    layout->addWidget(m_tabs, 1);

    m_statistics = new QTableWidget(0, 2, this);
    m_statistics->setObjectName(QStringLiteral("TableStatistics"));
    m_statistics->setHorizontalHeaderLabels({QStringLiteral("Показатель"), QStringLiteral("Значение")});
    m_statistics->verticalHeader()->hide();
    // Rows as high as the text, so every figure is seen without scrolling.
    m_statistics->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 6);
    m_statistics->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_statistics->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_statistics->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tabs->addTab(m_statistics, QStringLiteral("Статистика"));

    auto *testsPage = new QWidget(this);
    auto *testsLayout = new QVBoxLayout(testsPage);
    m_tests = new QStandardItemModel(this);
    // Sorting goes by the raw values that fillTests stores under this role, not by the displayed
    // text, which would put 10 before 9.
    m_tests->setSortRole(Qt::UserRole);
    m_testView = new QTableView(testsPage);
    m_testView->setObjectName(QStringLiteral("TablePerTest"));
    m_testView->setModel(m_tests);
    m_testView->setSortingEnabled(true);
    m_testView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_testView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_testView->verticalHeader()->hide();
    m_testView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    testsLayout->addWidget(m_testView, 1);
    auto *saveRow = new QHBoxLayout;
    saveRow->addStretch(1);
    auto *save = new QPushButton(QStringLiteral("Сохранить таблицу…"), testsPage);
    save->setObjectName(QStringLiteral("ButtonSaveTable"));
    saveRow->addWidget(save);
    testsLayout->addLayout(saveRow);
    m_tabs->addTab(testsPage, QStringLiteral("По тестам"));
    connect(save, &QPushButton::clicked, this, &PortfolioAnalysisWindow::saveTestTable);

    auto *correlationPage = new QWidget(this);
    auto *correlationLayout = new QVBoxLayout(correlationPage);
    m_correlationPlot = new QCustomPlot(correlationPage);
    m_correlationPlot->setObjectName(QStringLiteral("PlotCorrelation"));
    m_correlationPlot->setBackground(Qt::white);
    m_colourMap = new QCPColorMap(m_correlationPlot->xAxis, m_correlationPlot->yAxis);
    m_colourMap->setInterpolate(false);
    m_colourMap->setTightBoundary(false);
    m_colourScale = new QCPColorScale(m_correlationPlot);
    m_correlationPlot->plotLayout()->addElement(0, 1, m_colourScale);
    m_colourScale->setLabel(QStringLiteral("Корреляция"));
    // Linking makes the map take over the scale's gradient and range, so the map's own are set
    // after it; from then on a change to either reaches the other.
    m_colourMap->setColorScale(m_colourScale);
    QCPColorGradient gradient;
    gradient.clearColorStops();
    // Over the data range of -1 to 1 these positions stand for -1, 0 and 1: no correlation is
    // white, and 0.5 falls at position 0.75, halfway from white to red.
    gradient.setColorStopAt(0, QColor(0, 60, 220));
    gradient.setColorStopAt(0.5, Qt::white);
    gradient.setColorStopAt(1, QColor(220, 20, 20));
    // A pair without a coefficient is stored as NaN by fillCorrelation and is painted grey, so it
    // can't be mistaken for the white of zero.
    gradient.setNanHandling(QCPColorGradient::nhNanColor);
    gradient.setNanColor(QColor(190, 190, 190));
    m_colourMap->setGradient(gradient);
    m_colourMap->setDataRange(QCPRange(-1, 1));
    // Puts row 0 at the top, so the matrix reads like a table with its diagonal running down to
    // the right.
    m_correlationPlot->yAxis->setRangeReversed(true);
    // Ticks outside the cells and labels kept off them: a tick inside the first column reads
    // as a minus sign before its value.
    for (QCPAxis *axis : {m_correlationPlot->xAxis, m_correlationPlot->yAxis}) {
        axis->setTickLength(0, 4);
        axis->setTickLabelPadding(6);
    }
    m_correlationPlot->xAxis->setLabel(QStringLiteral("Тест №"));
    m_correlationPlot->yAxis->setLabel(QStringLiteral("Тест №"));
    auto *margins = new QCPMarginGroup(m_correlationPlot);
    // The shared margin group keeps the colour scale exactly as high as the matrix beside it.
    m_correlationPlot->axisRect()->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
    m_colourScale->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
    // The signal comes after the layout is known and before drawing, so the texts are shown or
    // hidden in the same replot that changed the cell size.
    connect(m_correlationPlot, &QCustomPlot::afterLayout, this, &PortfolioAnalysisWindow::placeCellTexts);
    correlationLayout->addWidget(m_correlationPlot, 1);
    m_correlationNote = new QLabel(correlationPage);
    m_correlationNote->setObjectName(QStringLiteral("LabelCorrelationNote"));
    m_correlationNote->setWordWrap(true);
    correlationLayout->addWidget(m_correlationNote);
    m_tabs->addTab(correlationPage, QStringLiteral("Корреляция"));

    auto *equityPage = new QWidget(this);
    auto *equityLayout = new QVBoxLayout(equityPage);
    m_equityPlot = new EquityPlot(equityPage);
    m_correlationPlot->setLocale(displayLocale());
    equityLayout->addWidget(m_equityPlot, 1);
    m_underwater = new UnderwaterChart(m_equityPlot, equityPage);
    equityLayout->addWidget(m_underwater);
    auto *zoomRow = new QHBoxLayout;
    const struct {
        const char *name;
        const char *text;
        void (PortfolioAnalysisWindow::*slot)();
    } buttons[] = {{"ButtonZoomIn", "+", &PortfolioAnalysisWindow::zoomIn},
                   {"ButtonZoomOut", "-", &PortfolioAnalysisWindow::zoomOut},
                   {"ButtonShowAll", "100%", &PortfolioAnalysisWindow::showAll}};
    for (const auto &b : buttons) {
        auto *button = new QPushButton(QString::fromUtf8(b.text), equityPage);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setFixedWidth(48);
        connect(button, &QPushButton::clicked, this, b.slot);
        zoomRow->addWidget(button);
    }
    auto *hint = new QLabel(QStringLiteral("Щелчок по строке легенды скрывает или показывает линию; "
                                           "перетаскивание левой кнопкой сдвигает график."),
                            equityPage);
    zoomRow->addWidget(hint, 1);
    equityLayout->addLayout(zoomRow);
    // This is the fourth tab, index 3, which pollKeys tests for by number; a tab added before it
    // would shift that index.
    m_tabs->addTab(equityPage, QStringLiteral("Баланс по тестам"));

    // The keypad keys zoom here too while the window is shown, as in the chart windows.
    m_keyTimer = new QTimer(this);
    // Only the interval is set here: showEvent starts the timer and hideEvent stops it, so a
    // hidden window polls nothing.
    m_keyTimer->setInterval(10);
    connect(m_keyTimer, &QTimer::timeout, this, &PortfolioAnalysisWindow::pollKeys);

    // The analysis and the table save show their progress under the tabs, with "Отмена".
    auto *progress = new ProgressStrip(this);
    progress->setFixedHeight(24);
    layout->addWidget(progress);
    // Must exist before the drawdown and month tabs, which are given a reference to it, and before
    // the first refresh, which uses it.
    m_jobs = std::make_unique<JobRunner>();
    progress->follow(m_jobs.get());
    m_drawdownsTab = new DrawdownsTab(*m_jobs, this);
    m_tabs->addTab(m_drawdownsTab, QStringLiteral("Просадки"));
    m_monthsTab = new MonthlyReturnsTab(*m_jobs, this);
    m_tabs->addTab(m_monthsTab, QStringLiteral("По месяцам"));
    m_robustness = new RobustnessTab(this);
    m_robustness->setObjectName(QStringLiteral("TabRobustness"));
    m_tabs->addTab(m_robustness, QStringLiteral("Устойчивость"));
    // Beside the tabs, where it takes no room from them.
    m_saveReport = new QPushButton(QStringLiteral("Сохранить отчёт…"), this);
    m_saveReport->setObjectName(QStringLiteral("ButtonSaveReport"));
    m_saveReport->setToolTip(QStringLiteral("Один файл HTML или PDF со всем анализом: исходные данные, показатели, "
                                            "таблицы, графики и, если запускались, Монте-Карло и челлендж."));
    // Stays disabled until there is a view to report on.
    m_saveReport->setEnabled(false);
    m_saveReport->setMinimumWidth(m_saveReport->sizeHint().width() + 10);
    m_tabs->setCornerWidget(m_saveReport, Qt::TopRightCorner);
    connect(m_saveReport, &QPushButton::clicked, this, &PortfolioAnalysisWindow::saveReport);
    // The same test is made on analysisShown and on jobFinished, so the button's state is worked
    // out again whichever of the two comes last.
    connect(this, &PortfolioAnalysisWindow::analysisShown, this,
            [this] { m_saveReport->setEnabled(m_view && !m_jobs->isBusy()); });
    connect(m_jobs.get(), &JobRunner::jobStarted, this, [this] { m_saveReport->setEnabled(false); });
    connect(m_jobs.get(), &JobRunner::jobFinished, this,
            [this] { m_saveReport->setEnabled(m_view && !m_jobs->isBusy()); });
    // A cancelled analysis leaves the window without one until the next run or showing.
    connect(m_jobs.get(), &JobRunner::jobFinished, this, [this] {
        // Since onAnalysed clears m_pending when it accepts a result, a job that ends with the
        // flag still set has brought no view. If the runner is busy again, another job has already
        // taken over and the state text is left to it.
        if (!m_pending || m_jobs->isBusy())
            return;
        m_pending = false;
        // Forgetting the run keeps refresh from treating it as already shown, and the stale mark
        // makes the next showEvent call refresh.
        m_shownRun.reset();
        m_stale = true;
        showState(QStringLiteral("Анализ отменён: он начнётся снова, когда окно откроется или "
                                 "появится новый результат."));
        emit analysisShown();
    });
    // With no run set yet, this shows the message that there is no result and disables the tabs.
    // It comes last because it touches the tabs, the label and the runner created above.
    refresh();
}

PortfolioAnalysisWindow::~PortfolioAnalysisWindow()
{
    // Done by hand so that the runner goes before the other members and the child widgets: its
    // signal handlers and the effects of its jobs use this window.
    m_jobs.reset();
}

void PortfolioAnalysisWindow::setRun(std::shared_ptr<const AnalysisInput> run)
{
    // Must come before the move below, which leaves the parameter empty.
    m_robustness->setRun(run);
    m_run = std::move(run);
    m_stale = true;
    // A hidden window does no analysis; m_stale leaves the work to the next showEvent.
    if (isVisible())
        refresh();
}

void PortfolioAnalysisWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_keyTimer->start();
    if (m_stale)
        refresh();
}

void PortfolioAnalysisWindow::hideEvent(QHideEvent *event)
{
    m_keyTimer->stop();
    QWidget::hideEvent(event);
}

void PortfolioAnalysisWindow::showState(const QString &text)
{
    m_state->setText(text);
    // An empty text hides the label, so it takes no room above the tabs.
    m_state->setVisible(!text.isEmpty());
}

// Puts the window into the state without an analysis and gives the reason. The signal is emitted
// here too, so listeners learn that there is no view any more.
void PortfolioAnalysisWindow::showWithoutAnalysis(const QString &why)
{
    // Only an analysis is stopped; a save in progress may go on.
    if (m_jobs->isRunning(JobKind::Analysis))
        m_jobs->cancel();
    // The old view and run are handed to the runner instead of being dropped here.
    m_jobs->release({std::move(m_view), std::move(m_shownRun)});
    m_view.reset();
    m_shownRun.reset();
    // Once this is cleared, a later jobFinished from the cancelled analysis can't replace the
    // reason shown here with the text about cancelling.
    m_pending = false;
    m_tabs->setEnabled(false);
    showState(why);
    emit analysisShown();
}

void PortfolioAnalysisWindow::refresh()
{
    m_stale = false;
    // The three checks go from the outside in: the result must exist before its error is read, and
    // a result that stopped with an error is reported as such before the ticked tests are looked
    // at.
    if (!m_run || !m_run->result) {
        showWithoutAnalysis(QStringLiteral("Результата нет: сформируйте его кнопкой "
                                           "«Сформировать результат» главного окна."));
        return;
    }
    if (m_run->result->error) {
        showWithoutAnalysis(QStringLiteral("Расчёт остановлен ошибкой, анализа нет: %1").arg(*m_run->result->error));
        return;
    }
    if (!m_run->result->anyTicked) {
        showWithoutAnalysis(QStringLiteral("Ни один тест не отмечен: анализировать нечего."));
        return;
    }
    // Runs are compared by pointer, so the same object is not analysed twice while its analysis is
    // under way or shown, but a new object with equal contents is.
    if (m_shownRun == m_run && (m_pending || m_view))
        return;
    // Off the user-interface thread; a newer run cancels the older one, whose result is
    // dropped unseen. A table save in progress goes too: it saves what is about to change.
    m_jobs->cancel();
    showState(QStringLiteral("Анализ выполняется…"));
    m_tabs->setEnabled(false);
    std::shared_ptr<const AnalysisInput> run = m_run;
    // Set after the cancel above: a jobFinished raised by the cancel would otherwise be taken for
    // the end of the new run and reset these two.
    m_shownRun = run;
    m_pending = true;
    // The job holds its own shared pointer to the input, so setRun may replace m_run while it
    // works. It touches no widget itself; that is left to the function it returns, which calls
    // onAnalysed.
    m_jobs->start(JobKind::Analysis, WorkPhase::Analysing, 0, [this, run]() -> JobRunner::Effects {
        auto view = std::make_shared<const AnalysisView>(analyseRun(*run));
        return [this, run, view] { onAnalysed(run, view); };
    });
}

void PortfolioAnalysisWindow::onAnalysed(std::shared_ptr<const AnalysisInput> run,
                                         std::shared_ptr<const AnalysisView> view)
{
    // A run set while the window is hidden doesn't cancel the older analysis, so a result for a
    // replaced run can still arrive. It is dropped here, and m_stale remains set for the next
    // showing.
    if (run != m_run)
        return;
    m_pending = false;
    m_jobs->release({std::move(m_view)});
    // The fill methods below read m_view and m_shownRun, so the new view has to be in place first.
    m_view = std::move(view);
    showState({});
    m_tabs->setEnabled(true);
    fillStatistics();
    fillTests();
    fillCorrelation();
    m_equityPlot->setCurves(m_view->curves);
    m_underwater->setDrawdowns(m_view->drawdowns);
    m_drawdownsTab->setDrawdowns(m_view->drawdowns);
    m_monthsTab->setMonths(m_view->months);
    // Emitted last, so that listeners find the tabs filled.
    emit analysisShown();
}

void PortfolioAnalysisWindow::fillStatistics()
{
    m_statistics->setRowCount(0);
    // The run's own summary comes first, then the rows worked out by the analysis.
    std::vector<StatisticRow> rows = summaryRows(m_shownRun->result->summary);
    for (StatisticRow &row : statisticRows(m_view->analysis))
        rows.push_back(std::move(row));
    for (const StatisticRow &row : rows) {
        const int r = m_statistics->rowCount();
        m_statistics->insertRow(r);
        auto *name = new QTableWidgetItem(row.caption);
        auto *cell = new QTableWidgetItem(row.value);
        cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        for (QTableWidgetItem *item : {name, cell}) {
            item->setToolTip(row.description);
            setReadOnly(item);
        }
        m_statistics->setItem(r, 0, name);
        m_statistics->setItem(r, 1, cell);
    }
}

void PortfolioAnalysisWindow::fillTests()
{
    const std::span<const PerTestColumn> columns = perTestColumns();
    const ReportTable table = perTestReportTable(m_view->analysis, m_shownRun->fileNames);
    // Sorting is off while the rows are replaced and comes back after the last one, when the table
    // starts again in ascending order of its first column.
    m_testView->setSortingEnabled(false);
    m_tests->clear();
    m_tests->setHorizontalHeaderLabels(table.header);
    int column = 0;
    // The model has one column more than perTestColumns: the file name at index 1. So c = 0 sets
    // the tooltips of columns 0 and 1, c = 1 goes to column 2, and so on.
    for (std::size_t c = 0; c < columns.size(); ++c, ++column) {
        m_tests->setHeaderData(column, Qt::Horizontal, QString::fromUtf8(columns[c].description), Qt::ToolTipRole);
        if (c == 0)
            m_tests->setHeaderData(++column, Qt::Horizontal, QStringLiteral("Файл отчёта"), Qt::ToolTipRole);
    }
    // The cells as the report writes them; sorted by the values, the file column by its name.
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        // Relies on the report table listing the tests in the same order as the analysis does.
        const TestAnalysis &t = m_view->analysis.tests[r];
        QList<QStandardItem *> row;
        for (std::size_t k = 0; k < table.rows[r].size(); ++k) {
            const ReportCell &cell = table.rows[r][k];
            auto *item = new QStandardItem(cell.text);
            // Stores the sort value: the name itself for the file column, otherwise the number.
            // Cell k = 0 reads value 0 and k = 2 reads value 1, skipping the file column. A
            // missing value becomes minus infinity, so it sorts below every real one, and
            // testTable turns it back into an empty field.
            if (k == 1)
                item->setData(cell.text, Qt::UserRole);
            else
                item->setData(perTestCell(t, k == 0 ? 0 : k - 1).value_or(-std::numeric_limits<double>::infinity()),
                              Qt::UserRole);
            if (cell.alignment)
                item->setTextAlignment(cell.alignment);
            if (cell.foreground.isValid())
                item->setForeground(cell.foreground);
            if (cell.background.isValid())
                item->setBackground(cell.background);
            if (cell.bold) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
            }
            row << item;
        }
        m_tests->appendRow(row);
    }
    m_testView->setSortingEnabled(true);
    m_testView->sortByColumn(0, Qt::AscendingOrder);
}

// Builds the CSV table from the model rather than from the analysis, so the rows come in the order
// the user has sorted them. Column 1, the file name, is the only one not marked as numeric.
CsvTable PortfolioAnalysisWindow::testTable() const
{
    CsvTable table;
    const int columns = m_tests->columnCount();
    for (int c = 0; c < columns; ++c) {
        table.header << m_tests->headerData(c, Qt::Horizontal).toString();
        table.numeric.push_back(c != 1);
    }
    table.rowCount = m_tests->rowCount();
    // Numbers as numbers: no "$" or "%", none as an empty field.
    table.row = [this, columns](qsizetype r) {
        QStringList cells;
        for (int c = 0; c < columns; ++c) {
            const QVariant v = m_tests->item(int(r), c)->data(Qt::UserRole);
            if (c == 1) {
                cells << v.toString();
                continue;
            }
            const double d = v.toDouble();
            // Infinity is the mark fillTests leaves for a missing value. Up to model column 5 the
            // numbers are written as counts, the rest with two decimals; the limit counts the file
            // column too.
            if (std::isinf(d))
                cells << QString();
            else if (c <= 5)
                cells << countText(d);
            else
                cells << fixedText(d, 2, DecimalMark::Point);
        }
        return cells;
    };
    return table;
}

void PortfolioAnalysisWindow::saveTestTable()
{
    if (!m_view || m_jobs->isBusy())
        return;
    // Goes through copiedTable because the row function of testTable depends on the live model.
    saveTableAs(this, *m_jobs, copiedTable(testTable()));
}

void PortfolioAnalysisWindow::setReportSaveHook(ReportSaveHook hook)
{
    reportSaveHook() = std::move(hook);
}

// Collects what the report needs, or returns nothing when there is no view or no run with a
// result. The chart functions keep plain pointers to the plots, so they must be called while this
// window exists.
std::optional<HandoverReport> PortfolioAnalysisWindow::report() const
{
    if (!m_view || !m_shownRun || !m_shownRun->result)
        return std::nullopt;
    // Robustness results that no longer match the current run are left out, and their charts with
    // them.
    const RobustnessView *robust = m_robustness->viewIsCurrent() ? m_robustness->view() : nullptr;
    // The charts draw their own pictures; the robustness tab's only of the runs it shows.
    const auto drawn = [](QCustomPlot *plot) -> ChartPicture {
        if (!plot)
            return {};
        return [plot](int width, int height) { return chartPicture(*plot, width, height); };
    };
    // Finds a plot by its object name, so these names must match those set in the robustness tab;
    // a plot that is not found gives an empty picture.
    const auto robustnessPlot = [&](const char *name) {
        return drawn(robust ? m_robustness->findChild<QCustomPlot *>(QString::fromLatin1(name)) : nullptr);
    };
    const AnalysisCharts charts{drawn(m_correlationPlot), robustnessPlot("PlotFan"),
                                robustnessPlot("PlotDrawdownHistogram"), robustnessPlot("PlotProfitHistogram")};
    return analysisReport(*m_shownRun, *m_view, robust, charts, QDateTime::currentDateTime());
}

void PortfolioAnalysisWindow::saveReport()
{
    if (!m_view || m_jobs->isBusy())
        return;
    QFileDialog dialog(this, QStringLiteral("Сохранить отчёт"));
    setUpSaveDialog(dialog, {{htmlFilter(), QStringLiteral("html")}, {pdfReportFilter(), QStringLiteral("pdf")}});
    QString path;
    // The hook receives the dialog fully set up and returns the path in its place. An empty path
    // means that the user gave up.
    if (reportSaveHook())
        path = reportSaveHook()(dialog);
    else if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        path = dialog.selectedFiles().constFirst();
    // Checked again because the dialog runs its own event loop: while it was open, the view may
    // have gone or a job may have started.
    if (path.isEmpty() || !m_view || m_jobs->isBusy())
        return;
    saveFolder() = QFileInfo(path).absolutePath();
    // Pictures and the PDF's layout need the user-interface thread; writing the file does not.
    const QByteArray bytes = report()->bytes(reportKindOf(path));
    // Path and contents are captured by value, so the job needs nothing from the window. Success
    // returns no effect; a failure returns one that shows the reason.
    m_jobs->start(JobKind::SaveTable, WorkPhase::Writing, 0, [bytes, path]() -> JobRunner::Effects {
        const std::optional<QString> reason = saveWholeFile(path, bytes);
        if (!reason)
            return {};
        return [path, reason] {
            ErrorPresenter::show(
                QStringLiteral("Не удалось сохранить файл \"%1\": %2").arg(QDir::toNativeSeparators(path), *reason));
        };
    });
}

void PortfolioAnalysisWindow::fillCorrelation()
{
    const Correlation &c = m_view->analysis.correlation;
    const int n = int(c.testSlots.size());
    // The plot owns the texts and removeItem deletes them, so the list of pointers is cleared
    // right after.
    for (QCPItemText *t : m_cellTexts)
        m_correlationPlot->removeItem(t);
    m_cellTexts.clear();
    QCPColorMapData *data = m_colourMap->data();
    // With no tests the map still gets one cell, and the axes below a range of -0.5 to 0.5, so
    // neither is ever empty.
    data->setSize(std::max(n, 1), std::max(n, 1));
    data->setRange(QCPRange(0, std::max(n - 1, 0)), QCPRange(0, std::max(n - 1, 0)));
    bool anyFlat = false;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const std::optional<double> r = c.at(std::size_t(i), std::size_t(j));
            anyFlat = anyFlat || !r;
            // The column j is the x coordinate and comes first, the row i is y.
            data->setCell(j, i, r ? *r : std::numeric_limits<double>::quiet_NaN());
        }
    }
    m_colourMap->setDataRange(QCPRange(-1, 1));
    // Test numbers on both axes, thinned when there are many.
    auto ticker = QSharedPointer<QCPAxisTickerText>::create();
    // Integer division: up to 49 tests each get a label, while 60 give a step of 2 and 30 labels.
    // The labels count from 1, so slot 0 reads as 1.
    const int step = std::max(1, n / 25);
    for (int i = 0; i < n; i += step)
        ticker->addTick(i, QString::number(c.testSlots[std::size_t(i)] + 1));
    m_correlationPlot->xAxis->setTicker(ticker);
    m_correlationPlot->yAxis->setTicker(ticker);
    m_correlationPlot->xAxis->setSubTicks(false);
    m_correlationPlot->yAxis->setSubTicks(false);
    // Cell centres lie on whole numbers, so half a unit on each side shows the outer cells in
    // full: four tests run from -0.5 to 3.5.
    m_correlationPlot->xAxis->setRange(-0.5, std::max(n, 1) - 0.5);
    m_correlationPlot->yAxis->setRange(-0.5, std::max(n, 1) - 0.5);
    // Values in the cells, shown while the cells are large enough to hold them.
    if (n <= 40) {
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                auto *text = new QCPItemText(m_correlationPlot);
                text->position->setCoords(j, i);
                const std::optional<double> r = c.at(std::size_t(i), std::size_t(j));
                text->setText(valueText(ValueKind::Ratio, r));
                // White text stands out on the strong colours beyond 0.6 either way; paler cells
                // and the grey ones get black.
                text->setColor(r && std::abs(*r) > 0.6 ? Qt::white : Qt::black);
                text->setClipToAxisRect(true);
                m_cellTexts.push_back(text);
            }
        }
    }
    m_correlationNote->setText(
        anyFlat ? QStringLiteral("Серые клетки: результаты теста по дням не меняются, корреляции нет.") : QString());
    m_correlationNote->setVisible(anyFlat);
    // The replot also triggers placeCellTexts, which decides whether the new texts are visible.
    m_correlationPlot->replot();
}

void PortfolioAnalysisWindow::placeCellTexts()
{
    if (m_cellTexts.empty() || !m_view)
        return;
    const int n = int(m_view->analysis.correlation.testSlots.size());
    const QRect r = m_correlationPlot->axisRect()->rect();
    const double xs = m_correlationPlot->xAxis->range().size();
    const double ys = m_correlationPlot->yAxis->range().size();
    // Dividing pixels by axis units gives the size of a cell, which must be at least 34 by 16. At
    // 680 pixels across, 20 tests give 34 and fit, 21 give about 32 and hide every text together.
    // The tests for zero come first to guard the divisions.
    const bool fits = n > 0 && xs > 0 && ys > 0 && r.width() / xs >= 34 && r.height() / ys >= 16;
    for (QCPItemText *t : m_cellTexts)
        t->setVisible(fits);
}

void PortfolioAnalysisWindow::showAll()
{
    if (m_view)
        m_equityPlot->showAll();
}

void PortfolioAnalysisWindow::zoomIn()
{
    m_equityPlot->zoom(105);
}

void PortfolioAnalysisWindow::zoomOut()
{
    m_equityPlot->zoom(95);
}

void PortfolioAnalysisWindow::pollKeys()
{
    // The keys act only while there is a view and the balance tab is in front.
    if (!m_view || m_tabs->currentIndex() != 3)
        return;
    const KeyTracker &keys = KeyTracker::instance();
    if (keys.shiftDown())
        showAll();
    // A held key acts again on every 10 ms tick, hence the finer 101 and 99 here against 105 and
    // 95 for a click. The three keys are tested independently, so several can act in one tick.
    if (keys.keypadPlusDown())
        m_equityPlot->zoom(101);
    if (keys.keypadMinusDown())
        m_equityPlot->zoom(99);
}

} // namespace qv
