#include "portfolioanalysiswindow.h"

#include "analysis/drawdowntables.h"
#include "chart.h"
#include "drawdownstab.h"
#include "equityplot.h"
#include "errorpresenter.h"
#include "filedialogs.h"
#include "fonts.h"
#include "icons.h"
#include "jobrunner.h"
#include "keytracker.h"
#include "monthlyreturnstab.h"
#include "output/figurelabels.h"
#include "output/numberformat.h"
#include "output/savefile.h"
#include "pointlabelticker.h"
#include "progressstrip.h"
#include "reports/testset.h"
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

std::shared_ptr<AnalysisView> analyse(const AnalysisInput &run)
{
    auto view = std::make_shared<AnalysisView>();
    view->analysis = analyzePortfolio(*run.result, run.tickedSlots);
    view->curves = equityCurves(*run.result, run.tickedSlots);
    view->drawdowns = analyzeDrawdowns(*run.result);
    view->months = monthlyReturns(*run.result);
    return view;
}

void setReadOnly(QTableWidgetItem *item)
{
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
}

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

// Pictures at twice the pixels they are shown with, so print stays sharp.
QImage picture(QCustomPlot *plot, int width, int height)
{
    return plot->toPixmap(width, height, 2.0).toImage();
}

// The portfolio's balance after each accepted close and its drawdown under it, on one time
// axis, drawn for the report alone.
std::pair<QImage, QImage> balancePictures(const EquityCurves &curves, const DrawdownAnalysis &drawdowns, double deposit)
{
    constexpr int width = 680;
    QCustomPlot balance, underwater;
    const auto ticker = QSharedPointer<PointLabelTicker>::create(
        balance.xAxis, [times = curves.times] { return int(times.size()); },
        [times = curves.times](int i) { return QString(times[i]).left(10); }, [] { return double(width - 90); });
    for (QCustomPlot *plot : {&balance, &underwater}) {
        plot->setLocale(displayLocale());
        plot->setBackground(Qt::white);
        plot->xAxis->setTicker(ticker);
        plot->xAxis->setSubTicks(false);
        plot->yAxis->setNumberFormat(QStringLiteral("g"));
        plot->yAxis->setNumberPrecision(10);
        plot->axisRect()->setAutoMargins(QCP::msRight | QCP::msTop | QCP::msBottom);
        plot->axisRect()->setMargins(QMargins(80, 0, 0, 0));
        plot->xAxis->setRange(-0.5, std::max<double>(double(curves.times.size()), 1) - 0.5);
    }
    balance.yAxis->setLabel(QStringLiteral("Баланс, $"));
    QCPGraph *line = balance.addGraph();
    line->setLineStyle(QCPGraph::lsStepLeft);
    line->setPen(QPen(QColor(0, 60, 160), 1.5));
    for (const EquityLine &l : curves.lines) {
        if (l.slot >= 0)
            continue;
        for (std::size_t i = 0; i < l.x.size(); ++i)
            line->addData(l.x[i], deposit + l.value[i]);
    }
    balance.yAxis->rescale();
    const QCPRange y = balance.yAxis->range();
    const double pad = y.size() > 0 ? y.size() * 0.05 : 1;
    balance.yAxis->setRange(y.lower - pad, y.upper + pad);

    underwater.yAxis->setLabel(QStringLiteral("Просадка, %"));
    underwater.xAxis->setTickLabels(false);
    QCPGraph *water = underwater.addGraph();
    water->setLineStyle(QCPGraph::lsStepLeft);
    water->setPen(QPen(QColor(170, 20, 20), 1));
    water->setBrush(QColor(220, 40, 40, 90));
    double deepest = 0;
    water->addData(0, 0);
    for (std::size_t i = 0; i < drawdowns.underwater.size() && i < drawdowns.underwaterX.size(); ++i) {
        deepest = std::min(deepest, -double(drawdowns.underwater[i]));
        water->addData(drawdowns.underwaterX[i], -double(drawdowns.underwater[i]));
    }
    underwater.yAxis->setRange(deepest < 0 ? deepest * 1.08 : -1, deepest < 0 ? -deepest * 0.04 : 0.05);
    return {picture(&balance, width, 300), picture(&underwater, width, 140)};
}

} // namespace

PortfolioAnalysisWindow::PortfolioAnalysisWindow(QWidget *parent) : QWidget(parent)
{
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
    m_colourMap->setColorScale(m_colourScale);
    QCPColorGradient gradient;
    gradient.clearColorStops();
    gradient.setColorStopAt(0, QColor(0, 60, 220));
    gradient.setColorStopAt(0.5, Qt::white);
    gradient.setColorStopAt(1, QColor(220, 20, 20));
    gradient.setNanHandling(QCPColorGradient::nhNanColor);
    gradient.setNanColor(QColor(190, 190, 190));
    m_colourMap->setGradient(gradient);
    m_colourMap->setDataRange(QCPRange(-1, 1));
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
    m_correlationPlot->axisRect()->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
    m_colourScale->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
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
    m_tabs->addTab(equityPage, QStringLiteral("Баланс по тестам"));

    // The keypad keys zoom here too while the window is shown, as in the chart windows.
    m_keyTimer = new QTimer(this);
    m_keyTimer->setInterval(10);
    connect(m_keyTimer, &QTimer::timeout, this, &PortfolioAnalysisWindow::pollKeys);

    // The analysis and the table save show their progress under the tabs, with "Отмена".
    auto *progress = new ProgressStrip(this);
    progress->setFixedHeight(24);
    layout->addWidget(progress);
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
    m_saveReport->setEnabled(false);
    m_saveReport->setMinimumWidth(m_saveReport->sizeHint().width() + 10);
    m_tabs->setCornerWidget(m_saveReport, Qt::TopRightCorner);
    connect(m_saveReport, &QPushButton::clicked, this, &PortfolioAnalysisWindow::saveReport);
    connect(this, &PortfolioAnalysisWindow::analysisShown, this,
            [this] { m_saveReport->setEnabled(m_view && !m_jobs->isBusy()); });
    connect(m_jobs.get(), &JobRunner::jobStarted, this, [this] { m_saveReport->setEnabled(false); });
    connect(m_jobs.get(), &JobRunner::jobFinished, this,
            [this] { m_saveReport->setEnabled(m_view && !m_jobs->isBusy()); });
    // A cancelled analysis leaves the window without one until the next run or showing.
    connect(m_jobs.get(), &JobRunner::jobFinished, this, [this] {
        if (!m_pending || m_jobs->isBusy())
            return;
        m_pending = false;
        m_shownRun.reset();
        m_stale = true;
        showState(QStringLiteral("Анализ отменён: он начнётся снова, когда окно откроется или "
                                 "появится новый результат."));
        emit analysisShown();
    });
    refresh();
}

PortfolioAnalysisWindow::~PortfolioAnalysisWindow()
{
    m_jobs.reset();
}

void PortfolioAnalysisWindow::setRun(std::shared_ptr<const AnalysisInput> run)
{
    m_robustness->setRun(run);
    m_run = std::move(run);
    m_stale = true;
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
    m_state->setVisible(!text.isEmpty());
}

void PortfolioAnalysisWindow::showWithoutAnalysis(const QString &why)
{
    if (m_jobs->isRunning(JobKind::Analysis))
        m_jobs->cancel();
    m_jobs->release({std::move(m_view), std::move(m_shownRun)});
    m_view.reset();
    m_shownRun.reset();
    m_pending = false;
    m_tabs->setEnabled(false);
    showState(why);
    emit analysisShown();
}

void PortfolioAnalysisWindow::refresh()
{
    m_stale = false;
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
    if (m_shownRun == m_run && (m_pending || m_view))
        return;
    // Off the user-interface thread; a newer run cancels the older one, whose result is
    // dropped unseen. A table save in progress goes too: it saves what is about to change.
    m_jobs->cancel();
    showState(QStringLiteral("Анализ выполняется…"));
    m_tabs->setEnabled(false);
    std::shared_ptr<const AnalysisInput> run = m_run;
    m_shownRun = run;
    m_pending = true;
    m_jobs->start(JobKind::Analysis, WorkPhase::Analysing, 0, [this, run]() -> JobRunner::Effects {
        std::shared_ptr<const AnalysisView> view = analyse(*run);
        return [this, run, view] { onAnalysed(run, view); };
    });
}

void PortfolioAnalysisWindow::onAnalysed(std::shared_ptr<const AnalysisInput> run,
                                         std::shared_ptr<const AnalysisView> view)
{
    if (run != m_run)
        return;
    m_pending = false;
    m_jobs->release({std::move(m_view)});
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
    emit analysisShown();
}

void PortfolioAnalysisWindow::fillStatistics()
{
    const ResultSummary &summary = m_shownRun->result->summary;
    const PortfolioAnalysis &a = m_view->analysis;
    m_statistics->setRowCount(0);
    const auto addRow = [this](const QString &caption, const QString &value, const QString &tip) {
        const int row = m_statistics->rowCount();
        m_statistics->insertRow(row);
        auto *name = new QTableWidgetItem(caption);
        auto *cell = new QTableWidgetItem(value);
        cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        for (QTableWidgetItem *item : {name, cell}) {
            item->setToolTip(tip);
            setReadOnly(item);
        }
        m_statistics->setItem(row, 0, name);
        m_statistics->setItem(row, 1, cell);
    };
    // The figures of the result computation, named as the balance chart window names them.
    for (const FigureLabel &l : figureLabels()) {
        if (l.form != FormId::Form2)
            continue;
        QString caption = QString::fromUtf8(l.caption);
        if (caption.endsWith(u':'))
            caption.chop(1);
        const std::optional<double> value = summary[l.figure].value;
        QString text;
        if (isCount(l.figure))
            text = valueText(ValueKind::Count, value);
        else if (l.figure == Figure::MaxDrawdownPercent)
            text = value ? labelFigureText(float(*value)) + u'%' : valueText(ValueKind::Percent, value);
        else
            text = valueText(ValueKind::Money, value);
        addRow(caption, text, QString::fromUtf8(figureDescription(l.figure)));
    }
    for (const StatisticInfo &info : statisticTable())
        addRow(QString::fromUtf8(info.caption), valueText(info.kind, a[info.statistic]),
               QString::fromUtf8(info.description));
}

void PortfolioAnalysisWindow::fillTests()
{
    const std::span<const PerTestColumn> columns = perTestColumns();
    m_testView->setSortingEnabled(false);
    m_tests->clear();
    QStringList headers;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        headers << QString::fromUtf8(columns[c].caption);
        if (c == 0)
            headers << QStringLiteral("Файл");
    }
    m_tests->setHorizontalHeaderLabels(headers);
    int column = 0;
    for (std::size_t c = 0; c < columns.size(); ++c, ++column) {
        m_tests->setHeaderData(column, Qt::Horizontal, QString::fromUtf8(columns[c].description), Qt::ToolTipRole);
        if (c == 0)
            m_tests->setHeaderData(++column, Qt::Horizontal, QStringLiteral("Файл отчёта"), Qt::ToolTipRole);
    }
    for (const TestAnalysis &t : m_view->analysis.tests) {
        QList<QStandardItem *> row;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::optional<double> value = perTestCell(t, c);
            auto *item = new QStandardItem(valueText(columns[c].kind, value));
            item->setData(value.value_or(-std::numeric_limits<double>::infinity()), Qt::UserRole);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The openings the order limit refused stand out.
            if (c == 3 && t.openingsRefused > 0) {
                item->setForeground(QColor(200, 0, 0));
                item->setBackground(QColor(255, 224, 224));
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
            }
            row << item;
            if (c == 0) {
                const QString file = std::size_t(t.slot) < std::size_t(m_shownRun->fileNames.size())
                    ? m_shownRun->fileNames[t.slot]
                    : QString();
                auto *name = new QStandardItem(file);
                name->setData(file, Qt::UserRole);
                row << name;
            }
        }
        m_tests->appendRow(row);
    }
    m_testView->setSortingEnabled(true);
    m_testView->sortByColumn(0, Qt::AscendingOrder);
}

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
    saveTableAs(this, *m_jobs, copiedTable(testTable()));
}

void PortfolioAnalysisWindow::setReportSaveHook(ReportSaveHook hook)
{
    reportSaveHook() = std::move(hook);
}

std::optional<HandoverReport> PortfolioAnalysisWindow::report() const
{
    if (!m_view || !m_shownRun || !m_shownRun->result)
        return std::nullopt;
    const AnalysisInput &run = *m_shownRun;
    HandoverReport r(QStringLiteral("Отчёт по портфелю"));
    r.paragraph(QStringLiteral("Составлен %1 программой Quorvane %2 по результату кнопки «Сформировать результат».")
                    .arg(dateTimeText(QDateTime::currentDateTime()), QStringLiteral(QUORVANE_VERSION)));

    r.section(QStringLiteral("inputs"), QStringLiteral("Исходные данные"));
    r.pairs({{QStringLiteral("Макс. Ордеров"), run.limitText},
             {QStringLiteral("Вирт. депозит"), run.depositText},
             {QStringLiteral("Отмечено тестов"),
              QStringLiteral("%1 из %2").arg(run.tickedSlots.size()).arg(run.fileNames.size())}});
    std::vector<QStringList> tests;
    for (qsizetype k = 0; k < run.fileNames.size(); ++k) {
        const bool ticked = std::find(run.tickedSlots.begin(), run.tickedSlots.end(), k) != run.tickedSlots.end();
        const QString multiplier = run.tests && k < run.tests->count() ? run.tests->multiplier(int(k)).text()
                                                                       : QStringLiteral("1");
        tests.push_back({QString::number(k + 1), run.fileNames[k],
                         ticked ? QStringLiteral("да") : QStringLiteral("нет"), multiplier});
    }
    r.table({QStringLiteral("Тест №"), QStringLiteral("Файл отчёта"), QStringLiteral("Отмечен"),
             QStringLiteral("Множитель лота")},
            tests);

    // The statistics table lists the result computation's figures first, then the analysis's.
    int figureRows = 0;
    for (const FigureLabel &l : figureLabels())
        figureRows += l.form == FormId::Form2;
    std::vector<std::pair<QString, QString>> summary, statistics;
    for (int row = 0; row < m_statistics->rowCount(); ++row)
        (row < figureRows ? summary : statistics)
            .emplace_back(m_statistics->item(row, 0)->text(), m_statistics->item(row, 1)->text());
    r.section(QStringLiteral("summary"), QStringLiteral("Итоговые показатели"));
    r.pairs(summary);
    r.section(QStringLiteral("statistics"), QStringLiteral("Статистика"));
    r.pairs(statistics);

    r.section(QStringLiteral("per-test"), QStringLiteral("По тестам"));
    r.table(*m_tests);

    r.section(QStringLiteral("correlation"), QStringLiteral("Корреляция"));
    const int n = int(m_view->analysis.correlation.testSlots.size());
    const int side = std::clamp(160 + 40 * n, 320, 680);
    r.image(picture(m_correlationPlot, side + 110, side),
            QStringLiteral("Корреляция дневных результатов тестов: от −1 (синий) через 0 (белый) до +1 (красный); "
                           "серый — нет значения."),
            side + 110);

    r.section(QStringLiteral("balance"), QStringLiteral("Баланс и просадка"));
    const auto [balance, underwater] = balancePictures(m_view->curves, m_view->drawdowns, run.result->deposit);
    r.image(balance, QStringLiteral("Баланс счёта после каждой принятой закрывающей сделки."), 680);
    r.image(underwater, QStringLiteral("Просадка от пика баланса, %, на той же оси времени."), 680);

    r.section(QStringLiteral("drawdowns"), QStringLiteral("Просадки"));
    for (const QString &line : drawdownSummaryLines(m_view->drawdowns))
        r.paragraph(line);
    if (const auto *table = m_drawdownsTab->findChild<QTableWidget *>(QStringLiteral("TableDrawdowns")))
        r.table(*table->model());

    r.section(QStringLiteral("months"), QStringLiteral("По месяцам"));
    r.paragraph(QStringLiteral("Результат закрытых сделок месяца и его доля от баланса на начало месяца (на начало "
                               "года для итога)."));
    if (const auto *grid = m_monthsTab->findChild<QTableWidget *>(QStringLiteral("TableMonths")))
        r.table(*grid->model(), true);

    const RobustnessView *robust = m_robustness->viewIsCurrent() ? m_robustness->view() : nullptr;
    if (!robust) {
        r.paragraph(QStringLiteral("Монте-Карло и челлендж для этого результата не запускались."));
        return r;
    }
    const MonteCarloSettings &s = robust->settings;
    QStringList methods;
    if (s.skipProbability > 0)
        methods << QStringLiteral("пропуск позиций %1 %").arg(percentText(s.skipProbability * 100, DecimalMark::Comma));
    if (s.reorder)
        methods << QStringLiteral("перемешать порядок");
    if (s.resample)
        methods << QStringLiteral("выборка с возвращением");
    r.section(QStringLiteral("montecarlo"), QStringLiteral("Монте-Карло"));
    r.paragraph(QStringLiteral("Прогонов: %1 (прервано: %2), зерно %3, методы: %4; уровень разорения %5.")
                    .arg(robust->summary.runs)
                    .arg(robust->summary.aborted)
                    .arg(s.seed)
                    .arg(methods.isEmpty() ? QStringLiteral("нет") : methods.join(QStringLiteral(", ")),
                         valueText(ValueKind::Money, s.ruinLevel)));
    const auto tableNamed = [this](const char *name) {
        return m_robustness->findChild<QTableWidget *>(QString::fromLatin1(name));
    };
    const auto plotNamed = [this](const char *name) {
        return m_robustness->findChild<QCustomPlot *>(QString::fromLatin1(name));
    };
    if (const QTableWidget *levels = tableNamed("TableLevels"))
        r.table(*levels->model());
    if (QCustomPlot *fan = plotNamed("PlotFan"))
        r.image(picture(fan, 680, 320),
                QStringLiteral("Веер балансов: полосы 5–95 % и 25–75 % прогонов, медиана и реальный баланс."), 680);
    if (QCustomPlot *h = plotNamed("PlotDrawdownHistogram"))
        r.image(picture(h, 680, 220), QStringLiteral("Макс. просадка прогонов, %; красная линия — реальный результат."),
                680);
    if (QCustomPlot *h = plotNamed("PlotProfitHistogram"))
        r.image(picture(h, 680, 220), QStringLiteral("Чистая прибыль прогонов; красная линия — реальный результат."),
                680);
    if (robust->summary.challenge) {
        r.section(QStringLiteral("challenge"), QStringLiteral("Челлендж"));
        const ChallengeRules &c = *s.challenge;
        r.paragraph(
            QStringLiteral("Цель прибыли %1 %, макс. общий убыток %2 %, макс. дневной убыток %3 %, мин. торговых "
                           "дней %4, срок %5.")
                .arg(percentText(c.targetPercent, DecimalMark::Comma),
                     percentText(c.totalLossPercent, DecimalMark::Comma),
                     percentText(c.dailyLossPercent, DecimalMark::Comma))
                .arg(c.minTradingDays)
                .arg(c.dayLimit > 0 ? QStringLiteral("%1 дн.").arg(c.dayLimit) : QStringLiteral("без срока")));
    }
    if (const QTableWidget *odds = tableNamed("TableOdds"))
        r.table(*odds->model());
    if (robust->split) {
        r.section(QStringLiteral("out-of-sample"), QStringLiteral("Вне выборки"));
        if (const QTableWidget *parts = tableNamed("TableSplit"))
            r.table(*parts->model());
    }
    return r;
}

void PortfolioAnalysisWindow::saveReport()
{
    if (!m_view || m_jobs->isBusy())
        return;
    QFileDialog dialog(this, QStringLiteral("Сохранить отчёт"));
    setUpSaveDialog(dialog, {{htmlFilter(), QStringLiteral("html")}, {pdfReportFilter(), QStringLiteral("pdf")}});
    QString path;
    if (reportSaveHook())
        path = reportSaveHook()(dialog);
    else if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        path = dialog.selectedFiles().constFirst();
    if (path.isEmpty() || !m_view || m_jobs->isBusy())
        return;
    saveFolder() = QFileInfo(path).absolutePath();
    // Pictures and the PDF's layout need the user-interface thread; writing the file does not.
    const QByteArray bytes = report()->bytes(reportKindOf(path));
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
    for (QCPItemText *t : m_cellTexts)
        m_correlationPlot->removeItem(t);
    m_cellTexts.clear();
    QCPColorMapData *data = m_colourMap->data();
    data->setSize(std::max(n, 1), std::max(n, 1));
    data->setRange(QCPRange(0, std::max(n - 1, 0)), QCPRange(0, std::max(n - 1, 0)));
    bool anyFlat = false;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const std::optional<double> r = c.at(std::size_t(i), std::size_t(j));
            anyFlat = anyFlat || !r;
            data->setCell(j, i, r ? *r : std::numeric_limits<double>::quiet_NaN());
        }
    }
    m_colourMap->setDataRange(QCPRange(-1, 1));
    // Test numbers on both axes, thinned when there are many.
    auto ticker = QSharedPointer<QCPAxisTickerText>::create();
    const int step = std::max(1, n / 25);
    for (int i = 0; i < n; i += step)
        ticker->addTick(i, QString::number(c.testSlots[std::size_t(i)] + 1));
    m_correlationPlot->xAxis->setTicker(ticker);
    m_correlationPlot->yAxis->setTicker(ticker);
    m_correlationPlot->xAxis->setSubTicks(false);
    m_correlationPlot->yAxis->setSubTicks(false);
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
                text->setColor(r && std::abs(*r) > 0.6 ? Qt::white : Qt::black);
                text->setClipToAxisRect(true);
                m_cellTexts.push_back(text);
            }
        }
    }
    m_correlationNote->setText(
        anyFlat ? QStringLiteral("Серые клетки: результаты теста по дням не меняются, корреляции нет.") : QString());
    m_correlationNote->setVisible(anyFlat);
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
    if (!m_view || m_tabs->currentIndex() != 3)
        return;
    const KeyTracker &keys = KeyTracker::instance();
    if (keys.shiftDown())
        showAll();
    if (keys.keypadPlusDown())
        m_equityPlot->zoom(101);
    if (keys.keypadMinusDown())
        m_equityPlot->zoom(99);
}

} // namespace qv
