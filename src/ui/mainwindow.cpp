#include "mainwindow.h"

#include "chart.h"
#include "dealcsv.h"
#include "dealtablemodel.h"
#include "errorpresenter.h"
#include "frequencychartwindow.h"
#include "frequency.h"
#include "gradientbackground.h"
#include "aboutwindow.h"
#include "fonts.h"
#include "icons.h"
#include "glyphbutton.h"
#include "portfoliosearchwindow.h"
#include "balancechartwindow.h"
#include "portfolioanalysiswindow.h"
#include "reportfile.h"
#include "tableexport.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QShortcut>

namespace qv {

namespace {

MainWindow::FileDialogHook &fileDialogHook()
{
    static MainWindow::FileDialogHook hook;
    return hook;
}

QStringList localFiles(const QMimeData *mime)
{
    QStringList paths;
    if (!mime)
        return paths;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

QAction *addMenuAction(QWidget *widget, const QString &name, const QString &text)
{
    auto *action = new QAction(text, widget);
    action->setObjectName(name);
    widget->addAction(action);
    widget->setContextMenuPolicy(Qt::ActionsContextMenu);
    return action;
}

} // namespace

void setLabelColour(QLabel *label, Colour colour)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, toQColor(colour));
    label->setPalette(pal);
}

MainWindow::MainWindow(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::MainWindow>())
{
    installFontSubstitutes();
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(682, 571);
    move(441, 233);
    setWindowIcon(applicationIcon());
    QFont windowFont(QStringLiteral("MS Sans Serif"));
    windowFont.setPixelSize(11);
    setFont(windowFont);
    for (QLineEdit *edit : {ui->Edit1, ui->Edit2}) {
        QFont f = edit->font();
        f.setPixelSize(9);
        edit->setFont(f);
    }
    {
        // The substitute font runs a little wider than the one the layout was made for:
        // slightly tighter letters keep "Месячный" inside its radio button.
        QFont tight = ui->RzRadioButton2->font();
        tight.setLetterSpacing(QFont::PercentageSpacing, 95);
        ui->RzRadioButton2->setFont(tight);
    }
    ui->RzBackground1->setMode(GradientBackground::Mode::EdgesToMiddle);
    ui->RzBackground3->setMode(GradientBackground::Mode::TopToBottom);
    for (QLabel *l : findChildren<QLabel *>())
        l->adjustSize();

    ui->ListBox2->setUniformItemSizes(true);
    ui->ListBox2->setStyleSheet(QStringLiteral("QListWidget::item { height: 17px; }"));

    m_dealModel = new DealTableModel(this);
    ui->ListView1->setModel(m_dealModel);
    QHeaderView *header = ui->ListView1->header();
    header->setStretchLastSection(false);
    header->setSectionsClickable(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    const int widths[] = {0, 75, 85, 50, 50, 144};
    for (int c = 1; c < 6; ++c) {
        header->setSectionResizeMode(c, QHeaderView::Interactive);
        header->resizeSection(c, widths[c]);
    }

    ui->Button6->hide();
    setAcceptDrops(true);

    connect(addMenuAction(ui->ListBox2, QStringLiteral("checkAllAction"), QStringLiteral("Отметить все")),
            &QAction::triggered, this, [this] { setAllTicked(true); });
    connect(addMenuAction(ui->ListBox2, QStringLiteral("uncheckAllAction"), QStringLiteral("Снять все")),
            &QAction::triggered, this, [this] { setAllTicked(false); });
    connect(addMenuAction(ui->ListView1, QStringLiteral("saveTableAction"), QStringLiteral("Сохранить таблицу…")),
            &QAction::triggered, this, &MainWindow::saveDealTable);

    connect(ui->Button1, &QPushButton::clicked, this, &MainWindow::clearAll);
    connect(ui->Button2, &QPushButton::clicked, this, &MainWindow::addReport);
    connect(ui->Button3, &QPushButton::clicked, this, &MainWindow::buildResult);
    connect(ui->Button4, &QPushButton::clicked, this, &MainWindow::showAbout);
    connect(ui->Button5, &QPushButton::clicked, this, &MainWindow::showFrequencyChart);
    connect(ui->Button6, &QPushButton::clicked, this, &MainWindow::runResultComputation);

    ui->ButtonAnalysis->setIcon(analysisIcon());
    connect(ui->ButtonAnalysis, &QPushButton::clicked, this, &MainWindow::showPortfolioAnalysis);
    auto *analysisShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+A")), this);
    connect(analysisShortcut, &QShortcut::activated, this, [this] {
        if (ui->ButtonAnalysis->isEnabled())
            showPortfolioAnalysis();
    });
    setUpPortfolioSearch();
}

MainWindow::~MainWindow() = default;

// The search's button left of "Information", Ctrl+P and the check list's entry.
void MainWindow::setUpPortfolioSearch()
{
    m_searchButton = new GlyphButton(this);
    m_searchButton->setObjectName(QStringLiteral("ButtonSearch"));
    m_searchButton->setGlyph(portfolioSearchGlyph);
    m_searchButton->setAccessibleName(QStringLiteral("Подбор портфеля"));
    m_searchButton->setToolTip(QStringLiteral("Подбор портфеля: какие тесты объединить (Ctrl+P)"));
    m_searchButton->setGeometry(610, 1, 30, 25);
    setTabOrder(ui->Button4, m_searchButton);
    setTabOrder(m_searchButton, ui->ButtonAnalysis);
    setTabOrder(ui->ButtonAnalysis, ui->ListView1);
    connect(m_searchButton, &QPushButton::clicked, this, &MainWindow::showPortfolioSearch);
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    connect(shortcut, &QShortcut::activated, this, &MainWindow::showPortfolioSearch);

    // Any change of the loaded tests makes earlier search results unusable.
    QAbstractItemModel *list = ui->ListBox2->model();
    const auto changed = [this] { ++m_testSetGeneration; };
    connect(list, &QAbstractItemModel::rowsInserted, this, changed);
    connect(list, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(list, &QAbstractItemModel::modelReset, this, changed);

    // After "Отметить все" and "Снять все" in the check list's menu.
    connect(addMenuAction(ui->ListBox2, QStringLiteral("ActionSearch"), QStringLiteral("Подбор портфеля…")),
            &QAction::triggered, this, &MainWindow::showPortfolioSearch);
}

void MainWindow::setTestSetCommandsEnabled(bool enabled)
{
    ui->Button1->setEnabled(enabled);
    ui->Button2->setEnabled(enabled);
    setAcceptDrops(enabled);
}

void MainWindow::showPortfolioSearch()
{
    if (!m_searchWindow) {
        PortfolioSearchWindow::Host host;
        host.tests = [this]() -> const TestSet & { return m_tests; };
        host.ticks = [this] {
            std::vector<bool> ticks;
            for (int k = 0; k < ui->ListBox2->count(); ++k)
                ticks.push_back(ui->ListBox2->item(k)->checkState() == Qt::Checked);
            return ticks;
        };
        host.limitText = [this] { return ui->Edit1->text(); };
        host.depositText = [this] { return ui->Edit2->text(); };
        host.generation = [this] { return m_testSetGeneration; };
        host.setTestSetCommandsEnabled = [this](bool enabled) { setTestSetCommandsEnabled(enabled); };
        host.apply = [this](const std::vector<std::int32_t> &chosen, const QString &limit, const QString &deposit) {
            applyCombination(chosen, limit, deposit);
        };
        m_searchWindow = std::make_unique<PortfolioSearchWindow>(std::move(host));
    }
    m_searchWindow->refresh();
    m_searchWindow->show();
    m_searchWindow->raise();
    m_searchWindow->activateWindow();
}

void MainWindow::applyCombination(const std::vector<std::int32_t> &chosen, const QString &limit,
                                  const QString &deposit)
{
    for (int k = 0; k < ui->ListBox2->count(); ++k)
        ui->ListBox2->item(k)->setCheckState(std::find(chosen.begin(), chosen.end(), k) != chosen.end()
                                                 ? Qt::Checked
                                                 : Qt::Unchecked);
    ui->Edit1->setText(limit);
    ui->Edit2->setText(deposit);
    buildResult();
}

void MainWindow::setWindows(BalanceChartWindow *balanceWindow, AboutWindow *aboutWindow, FrequencyChartWindow *frequencyWindow)
{
    m_balanceWindow = balanceWindow;
    m_aboutWindow = aboutWindow;
    m_frequencyWindow = frequencyWindow;
}

void MainWindow::setFileDialogHook(FileDialogHook hook)
{
    fileDialogHook() = std::move(hook);
}

QLabel *MainWindow::label(QWidget *form, const QString &name) const
{
    return form->findChild<QLabel *>(name);
}

void MainWindow::makeBalanceAxesAutomatic()
{
    m_balanceWindow->chart()->setAutomatic(Chart::Axis::Bottom);
    m_balanceWindow->chart()->setAutomatic(Chart::Axis::Left);
}

QStringList MainWindow::chooseReportFiles()
{
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog speaks Russian with the program's translations; the desktop's may not.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(QStringLiteral("(html, htm) (*.htm *.html)"));
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setDefaultSuffix(QStringLiteral("HTML"));
    if (!m_lastFolder.isEmpty())
        dialog.setDirectory(m_lastFolder);
    QStringList paths;
    if (fileDialogHook())
        paths = fileDialogHook()(dialog);
    else if (dialog.exec() == QDialog::Accepted)
        paths = dialog.selectedFiles();
    if (!paths.isEmpty())
        m_lastFolder = QFileInfo(paths.constFirst()).absolutePath();
    return paths;
}

void MainWindow::addReportFiles(const QStringList &paths)
{
    for (const QString &path : paths)
        addReportFile(path);
}

bool MainWindow::addReportFile(const QString &path)
{
    return ErrorPresenter::run([&] {
        ReportText report = loadReportFile(path);
        const QString fileName = QFileInfo(path).fileName();
        const int slot = m_tests.add(std::move(report), fileName);
        auto *item = new QListWidgetItem(TestSet::checkListCaption(slot, fileName));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        ui->ListBox2->addItem(item);
        ui->Button3->setEnabled(true);
        ui->Button5->setEnabled(true);
        makeBalanceAxesAutomatic();
    });
}

void MainWindow::addReport()
{
    addReportFiles(chooseReportFiles());
}

void MainWindow::setAllTicked(bool ticked)
{
    for (int k = 0; k < ui->ListBox2->count(); ++k)
        ui->ListBox2->item(k)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

void MainWindow::saveDealTable()
{
    saveTableAs(this, dealCsvTable(m_dealModel->table()));
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (!localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    const QStringList paths = localFiles(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    addReportFiles(paths);
}

void MainWindow::resetFigure(const QString &name)
{
    QLabel *l = label(this, name);
    setLabelColour(l, clBlack);
    l->setText(QStringLiteral("0"));
    l->adjustSize();
}

void MainWindow::clearAll()
{
    m_tests.clear();
    ui->ListBox2->clear();
    m_dealModel->clear();
    ui->Button3->setEnabled(false);
    setLastRun(nullptr);
    m_balanceWindow->chart()->Clear();
    makeBalanceAxesAutomatic();
    // The counts and amounts of this window start again; its drawdown stays.
    for (const FigureLabel &l : figureLabels())
        if (l.form == FormId::Form1 && l.figure != Figure::MaxDrawdownPercent)
            resetFigure(QString::fromLatin1(l.name));
}

void MainWindow::applyWrites(const std::vector<LabelWrite> &writes)
{
    for (const LabelWrite &w : writes) {
        QLabel *l = label(w.form == FormId::Form1 ? static_cast<QWidget *>(this) : m_balanceWindow, w.name);
        if (w.colour)
            setLabelColour(l, *w.colour);
        l->setText(w.text);
        l->adjustSize();
    }
}

bool MainWindow::runResultComputation()
{
    for (int k = 0; k < ui->ListBox2->count() && k < m_tests.count(); ++k)
        m_tests.setTicked(k, ui->ListBox2->item(k)->checkState() == Qt::Checked);

    ResultOutput out = computeResult(m_tests, ui->Edit1->text(), ui->Edit2->text(), m_closedDeals);
    std::shared_ptr<const AnalysisInput> run = analysisInputOf(out);
    m_dealModel->setTable(std::move(out.table));
    Chart *chart = m_balanceWindow->chart();
    chart->Clear();
    chart->AddPoints(out.points.toVector());
    applyWrites(labelWrites(out.summary));
    m_closedDeals = std::move(out.closedDeals);
    setLastRun(std::move(run));
    if (out.error) {
        ErrorPresenter::show(*out.error);
        return false;
    }
    return true;
}

void MainWindow::buildResult()
{
    m_balanceWindow->chart()->Clear();
    if (!runResultComputation())
        return;
    m_balanceWindow->show();
    m_balanceWindow->raise();
    m_balanceWindow->activateWindow();
}

void MainWindow::showFrequencyChart()
{
    if (!runResultComputation())
        return;
    // The two radio buttons form one group, so exactly one grouping runs.
    const Period period = ui->RzRadioButton1->isChecked() ? Period::Day : Period::Month;
    FrequencyOutput out = frequencyAnalysis(m_closedDeals, period);
    m_dealModel->setTable(std::move(out.table));
    if (out.grouped) {
        // Made visible, not raised: an open window stays where it is in the stack.
        if (!m_frequencyWindow->isVisible())
            m_frequencyWindow->show();
        Chart *chart = m_frequencyWindow->chart();
        chart->Clear();
        chart->AddPoints(std::move(out.bars));
    }
    if (out.error)
        ErrorPresenter::show(*out.error);
}

void MainWindow::showAbout()
{
    QApplication::beep();
    m_aboutWindow->show();
    m_aboutWindow->raise();
    m_aboutWindow->activateWindow();
}

// What the analysis reads of a result, taken before the windows take the rest.
std::shared_ptr<const AnalysisInput> MainWindow::analysisInputOf(ResultOutput &out) const
{
    auto result = std::make_shared<ResultOutput>();
    result->table = out.table;
    result->summary = out.summary;
    result->accepted = std::move(out.accepted);
    result->openingsRefused = std::move(out.openingsRefused);
    result->dealRows = std::move(out.dealRows);
    result->anyTicked = out.anyTicked;
    result->error = out.error;
    auto run = std::make_shared<AnalysisInput>();
    run->result = std::move(result);
    for (int k = 0; k < m_tests.count(); ++k) {
        run->fileNames << m_tests.fileName(k);
        if (m_tests.ticked(k))
            run->tickedSlots.push_back(k);
    }
    return run;
}

void MainWindow::setLastRun(std::shared_ptr<const AnalysisInput> run)
{
    m_lastRun = std::move(run);
    ui->ButtonAnalysis->setEnabled(m_lastRun != nullptr);
    emit resultApplied();
}

void MainWindow::showPortfolioAnalysis()
{
    if (!m_analysisWindow) {
        m_analysisWindow = std::make_unique<PortfolioAnalysisWindow>();
        m_analysisWindow->setRun(m_lastRun);
        // The window follows every result the windows apply from now on.
        connect(this, &MainWindow::resultApplied, m_analysisWindow.get(),
                [this] { m_analysisWindow->setRun(m_lastRun); });
    }
    m_analysisWindow->show();
    m_analysisWindow->raise();
    m_analysisWindow->activateWindow();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    // The main window's close ends the program, whatever else is open.
    QCoreApplication::quit();
}

} // namespace qv
