/*
 * Runs the main window around m_run, which holds the tests, the two parameters, the period and the
 * robustness settings. Changes in the controls are written into m_run at once; a result command
 * copies it, computes on a worker through m_jobs and applies the outcome to the table, charts,
 * labels and m_lastRun on the UI thread. updateCommands derives the enabled states from the
 * current state and must be called after a change that affects them. Row k of the check list
 * stands for test k, and tests change only while testsMayChange() holds. setWindows must come
 * before commands that use the other windows.
 */
#include "mainwindow.h"

#include "aboutwindow.h"
#include "analysis/frequency.h"
#include "balancechartwindow.h"
#include "base/errors.h"
#include "chart.h"
#include "chartexport.h"
#include "dealtablemodel.h"
#include "errorpresenter.h"
#include "filedialogs.h"
#include "fonts.h"
#include "frequencychartwindow.h"
#include "glyphbutton.h"
#include "gradientbackground.h"
#include "icons.h"
#include "lotmultiplierdialog.h"
#include "output/dealcsv.h"
#include "portfolioanalysiswindow.h"
#include "portfoliosearchwindow.h"
#include "progressstrip.h"
#include "reports/reportreader.h"
#include "resultsteps.h"
#include "robustnesstab.h"
#include "tableexport.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

namespace qv {

MainWindow::FileDialogHook &MainWindow::fileDialogHook()
{
    static FileDialogHook hook;
    return hook;
}

MainWindow::WorkerHook &MainWindow::workerHook()
{
    static WorkerHook hook;
    return hook;
}

MainWindow::ConfirmHook &MainWindow::confirmHook()
{
    static ConfirmHook hook;
    return hook;
}

namespace {

// Keeps the order of the drop and skips links that are not local files.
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
    // With this policy the widget's own action list is its menu, so the order of the calls is the
    // order of the entries.
    widget->setContextMenuPolicy(Qt::ActionsContextMenu);
    return action;
}

} // namespace

void setLabelColour(QLabel *label, Colour colour)
{
    // Works on a copy of the palette, so the label's other colours stay.
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, toQColor(colour));
    label->setPalette(pal);
}

MainWindow::MainWindow(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::MainWindow>())
{
    installFontSubstitutes();
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(682, 571);
    move(441, 233);
    setWindowIcon(applicationIcon());
    QFont windowFont(QStringLiteral("MS Sans Serif"));
    windowFont.setPixelSize(11);
    setFont(windowFont);
    // A size set on the edits themselves is kept when the window's font passes down to its
    // children.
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
    // Column 0 stretches, so its 0 is a placeholder; the other five take 404 pixels together.
    const int widths[] = {0, 75, 85, 50, 50, 144};
    for (int c = 1; c < 6; ++c) {
        header->setSectionResizeMode(c, QHeaderView::Interactive);
        header->resizeSection(c, widths[c]);
    }

    // Hidden, but still connected below: clicked from code, it runs the computation without
    // opening a window.
    ui->Button6->hide();
    setAcceptDrops(true);

    connect(addMenuAction(ui->ListBox2, QStringLiteral("checkAllAction"), QStringLiteral("Отметить все")),
            &QAction::triggered, this, [this] { setAllTicked(true); });
    connect(addMenuAction(ui->ListBox2, QStringLiteral("uncheckAllAction"), QStringLiteral("Снять все")),
            &QAction::triggered, this, [this] { setAllTicked(false); });
    m_removeTests = addMenuAction(ui->ListBox2, QStringLiteral("removeTestAction"), QStringLiteral("Удалить тест"));
    m_removeTests->setShortcut(QKeySequence::Delete);
    // Delete removes tests only while the list has the focus; in the edits it still deletes text.
    m_removeTests->setShortcutContext(Qt::WidgetShortcut);
    connect(m_removeTests, &QAction::triggered, this, &MainWindow::removeSelectedTests);
    ui->ListBox2->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(addMenuAction(ui->ListView1, QStringLiteral("saveTableAction"), QStringLiteral("Сохранить таблицу…")),
            &QAction::triggered, this, &MainWindow::saveDealTable);
    // The free corner right of the test period, under the replay parameters.
    m_progress = new ProgressStrip(this);
    m_progress->setGeometry(392, 544, 282, 24);
    // Under the figures, above the test period: free in every state of the window.
    m_currencyNote = new QLabel(this);
    m_currencyNote->setObjectName(QStringLiteral("currencyNote"));
    m_currencyNote->setGeometry(208, 514, 244, 14);
    setLabelColour(m_currencyNote, clMaroon);
    m_currencyNote->hide();
    m_jobs = std::make_unique<JobRunner>();
    m_progress->follow(m_jobs.get());
    connect(m_jobs.get(), &JobRunner::jobStarted, this, &MainWindow::updateCommands);
    // The commands are updated first, so whoever waits for commandFinished finds them up to date.
    connect(m_jobs.get(), &JobRunner::jobFinished, this, [this] {
        updateCommands();
        emit commandFinished();
    });

    // Every change the user makes in the controls goes into the run at once.
    connect(ui->ListBox2, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        // itemChanged also comes for a new caption; the tick is then written again unchanged. A
        // row without a test behind it is passed over.
        const int row = ui->ListBox2->row(item);
        if (row >= 0 && row < m_run.tests.count())
            m_run.tests.setTicked(row, item->checkState() == Qt::Checked);
    });
    connect(ui->Edit1, &QLineEdit::textChanged, this, [this](const QString &text) { m_run.limitText = text; });
    connect(ui->Edit2, &QLineEdit::textChanged, this, [this](const QString &text) { m_run.depositText = text; });
    // The two radio buttons form one group: the first one's state is the period.
    connect(ui->RzRadioButton1, &QRadioButton::toggled, this,
            [this](bool day) { m_run.period = day ? Period::Day : Period::Month; });
    // The signals above tell of later changes, so the values the form starts with are read once
    // here.
    m_run.limitText = ui->Edit1->text();
    m_run.depositText = ui->Edit2->text();
    m_run.period = ui->RzRadioButton1->isChecked() ? Period::Day : Period::Month;

    connect(ui->Button1, &QPushButton::clicked, this, &MainWindow::clearAll);
    connect(ui->Button2, &QPushButton::clicked, this, &MainWindow::addReport);
    connect(ui->Button3, &QPushButton::clicked, this, &MainWindow::buildResult);
    connect(ui->Button4, &QPushButton::clicked, this, &MainWindow::showAbout);
    connect(ui->Button5, &QPushButton::clicked, this, &MainWindow::showFrequencyChart);
    connect(ui->Button6, &QPushButton::clicked, this, &MainWindow::runResultComputation);

    ui->ButtonAnalysis->setGlyph(analysisGlyph);
    connect(ui->ButtonAnalysis, &QPushButton::clicked, this, &MainWindow::showPortfolioAnalysis);
    auto *analysisShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+A")), this);
    connect(analysisShortcut, &QShortcut::activated, this, [this] {
        // A shortcut knows nothing of the button's state, so it is tested here.
        if (ui->ButtonAnalysis->isEnabled())
            showPortfolioAnalysis();
    });
    setUpPortfolioSearch();
    setUpPortfolioFiles();
    // Last, because it reads the actions, the runner and the buttons made above.
    updateCommands();
}

MainWindow::~MainWindow()
{
    // The windows this one made go first: their work reads this one's copies only, but
    // their hosts call back here.
    m_searchWindow.reset();
    m_analysisWindow.reset();
    // Joins the workers here, while the other members still exist; isBusy() allows for the null
    // left behind.
    m_jobs.reset();
    // The check list empties its model while QWidget's destructor runs, when this object is
    // no MainWindow any more: stop listening first.
    ui->ListBox2->model()->disconnect(this);
}

bool MainWindow::isBusy() const
{
    // The runner does not exist early in the constructor or late in the destructor.
    return m_jobs && m_jobs->isBusy();
}

// Stricter than not being busy: a running search also reads the tests.
bool MainWindow::testsMayChange() const
{
    // Only while nothing reads them.
    return !isBusy() && !(m_searchWindow && m_searchWindow->isSearching());
}

void MainWindow::updateCommands()
{
    // Busy means this window's own job; the search and analysis windows report their work
    // separately below.
    const bool busy = isBusy();
    ui->Button1->setEnabled(testsMayChange());
    ui->Button2->setEnabled(testsMayChange());
    m_removeTests->setEnabled(testsMayChange());
    setAcceptDrops(testsMayChange());
    ui->Button3->setEnabled(!busy && m_run.tests.count() > 0);
    // Stays enabled after clearAll, which leaves m_everAdded and the closed deals alone.
    ui->Button5->setEnabled(!busy && m_everAdded);
    ui->Button6->setEnabled(!busy);
    // The analysis reads the last applied result, so a running job does not matter.
    ui->ButtonAnalysis->setEnabled(m_lastRun != nullptr);
    if (m_portfolioButton) {
        // Saving a portfolio just needs no running job; the other entries need tests that may
        // change.
        for (QAction *a : m_portfolioButton->menu()->actions())
            a->setEnabled(a->objectName() == u"ActionSavePortfolio" ? !busy : testsMayChange());
    }
    if (m_searchWindow) {
        const PortfolioSearchWindow::Facts f = m_searchWindow->facts();
        const bool idle = !f.searching && !f.saving;
        PortfolioSearchWindow::Commands c;
        // A search needs two ticked tests to have something to combine.
        c.find = idle && !busy && f.ticked >= 2;
        c.cancel = f.searching || f.saving;
        c.parameters = idle;
        // Applying rewrites the ticks and the edits and computes: never under another command.
        c.apply = idle && !busy && f.resultsShown && f.resultsOfTheseTests && f.anyResult && f.rowSelected;
        // Saving concerns the results already shown, so a job of the main window does not stand in
        // its way.
        c.save = idle && f.resultsShown && f.anyResult;
        m_searchWindow->setCommands(c);
    }
    if (m_analysisWindow) {
        // The analysis window's button is found by name; it needs a view and an idle runner of
        // that window.
        if (auto *save = m_analysisWindow->findChild<QPushButton *>(QStringLiteral("ButtonSaveTable")))
            save->setEnabled(m_analysisWindow->view() && !m_analysisWindow->jobs().isBusy());
    }
}

// The search's button left of "Information", Ctrl+P and the check list's entry.
void MainWindow::setUpPortfolioSearch()
{
    m_searchButton = new GlyphButton(this);
    m_searchButton->setObjectName(QStringLiteral("ButtonSearch"));
    m_searchButton->setGlyph(portfolioSearchGlyph);
    m_searchButton->setAccessibleName(QStringLiteral("Подбор портфеля"));
    m_searchButton->setToolTip(QStringLiteral("Подбор портфеля: какие тесты объединить (Ctrl+P)"));
    m_searchButton->setGeometry(610, 1, 30, 25);
    // Tab goes from Button4 to the search, the analysis and then the table.
    setTabOrder(ui->Button4, m_searchButton);
    setTabOrder(m_searchButton, ui->ButtonAnalysis);
    setTabOrder(ui->ButtonAnalysis, ui->ListView1);
    connect(m_searchButton, &QPushButton::clicked, this, &MainWindow::showPortfolioSearch);
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    connect(shortcut, &QShortcut::activated, this, &MainWindow::showPortfolioSearch);

    // Any change of the loaded tests makes earlier search results unusable.
    QAbstractItemModel *list = ui->ListBox2->model();
    // Rows coming or going raise the number, so adding three reports raises it by three; ticks and
    // captions do not.
    const auto changed = [this] { ++m_testSetGeneration; };
    connect(list, &QAbstractItemModel::rowsInserted, this, changed);
    connect(list, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(list, &QAbstractItemModel::modelReset, this, changed);

    // After "Отметить все" and "Снять все" in the check list's menu.
    connect(addMenuAction(ui->ListBox2, QStringLiteral("ActionSearch"), QStringLiteral("Подбор портфеля…")),
            &QAction::triggered, this, &MainWindow::showPortfolioSearch);
    connect(addMenuAction(ui->ListBox2, QStringLiteral("ActionLotMultiplier"), QStringLiteral("Множитель лота…")),
            &QAction::triggered, this, &MainWindow::setLotMultipliers);
}

void MainWindow::setLotMultipliers()
{
    std::vector<int> chosen;
    for (int k = 0; k < ui->ListBox2->count() && k < m_run.tests.count(); ++k)
        if (ui->ListBox2->item(k)->isSelected())
            chosen.push_back(k);
    // With nothing selected the current row counts, as long as a test stands behind it.
    if (chosen.empty() && ui->ListBox2->currentRow() >= 0 && ui->ListBox2->currentRow() < m_run.tests.count())
        chosen.push_back(ui->ListBox2->currentRow());
    // The tests do not change under running work.
    if (chosen.empty() || !testsMayChange())
        return;
    // The dialog opens with the first chosen test's multiplier, even if the others differ.
    const std::optional<LotMultiplier> m = askLotMultiplier(this, m_run.tests.multiplier(chosen.front()),
                                                            int(chosen.size()));
    // Asked again, since the dialog serves events and work may have started while it was open.
    if (!m || !testsMayChange())
        return;
    for (const int k : chosen) {
        m_run.tests.setMultiplier(k, *m);
        // A caption change is no row change, so the generation has to be raised by hand after the
        // loop.
        ui->ListBox2->item(k)->setText(TestSet::checkListCaption(k, m_run.tests.fileName(k), *m));
    }
    ++m_testSetGeneration; // search results of other multipliers can no longer be applied
    updateCommands();
}

void MainWindow::showPortfolioSearch()
{
    // Made at the first call and kept. The host's functions read this window's state when called,
    // not as it was at creation.
    if (!m_searchWindow) {
        PortfolioSearchWindow::Host host;
        // The return type is spelled out, as the lambda would otherwise return a temporary copy of
        // the whole set.
        host.tests = [this]() -> const TestSet & { return m_run.tests; };
        host.ticks = [this] {
            std::vector<bool> ticks;
            for (int k = 0; k < m_run.tests.count(); ++k)
                ticks.push_back(m_run.tests.ticked(k));
            return ticks;
        };
        host.limitText = [this] { return m_run.limitText; };
        host.depositText = [this] { return m_run.depositText; };
        host.generation = [this] { return m_testSetGeneration; };
        host.updateCommands = [this] { updateCommands(); };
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

void MainWindow::applyCombination(const std::vector<std::int32_t> &chosen, const QString &limit, const QString &deposit)
{
    // What the windows show must match the ticks and the edits: nothing changes under a
    // running command.
    if (isBusy())
        return;
    // chosen holds row numbers: with four tests, 0 and 2 tick the first and third rows and untick
    // the others. The ticks and the texts below reach m_run through the change signals, so
    // buildResult already copies the new values.
    for (int k = 0; k < ui->ListBox2->count(); ++k)
        ui->ListBox2->item(k)->setCheckState(
            std::find(chosen.begin(), chosen.end(), k) != chosen.end() ? Qt::Checked : Qt::Unchecked);
    ui->Edit1->setText(limit);
    ui->Edit2->setText(deposit);
    buildResult();
}

void MainWindow::setWindows(BalanceChartWindow *balanceWindow, AboutWindow *aboutWindow,
                            FrequencyChartWindow *frequencyWindow)
{
    // Borrowed pointers: the windows must outlive the commands that use them.
    m_balanceWindow = balanceWindow;
    m_aboutWindow = aboutWindow;
    m_frequencyWindow = frequencyWindow;
}

void MainWindow::setFileDialogHook(FileDialogHook hook)
{
    fileDialogHook() = std::move(hook);
}

void MainWindow::setWorkerHook(WorkerHook hook)
{
    workerHook() = std::move(hook);
}

QLabel *MainWindow::label(QWidget *form, const QString &name) const
{
    // Null for an unknown name; the callers rely on names that match the form's labels.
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
    // Starts in the remembered folder, or in the current directory while none is known.
    placeFileDialog(dialog, openFolder().isEmpty() ? QDir::currentPath() : openFolder());
    QStringList paths;
    // The hook gets the dialog fully set up, so a test can look at it instead of running it.
    if (fileDialogHook())
        paths = fileDialogHook()(dialog);
    else if (dialog.exec() == QDialog::Accepted)
        paths = dialog.selectedFiles();
    return paths;
}

void MainWindow::addReportFiles(const QStringList &paths)
{
    if (!testsMayChange() || paths.isEmpty())
        return;
    // The next open dialog starts where these came from, however they came.
    openFolder() = QFileInfo(paths.constFirst()).absolutePath();
    // The worker reads the files without touching m_run; the tests are added by the effects, on
    // the UI thread. With five paths the caption starts at 0/5.
    startJob(JobKind::Add, WorkPhase::Reading, paths.size(), [this, paths]() -> Effects {
        // A std::function has to be copyable; the shared pointer keeps its copies from duplicating
        // the loaded reports.
        auto loaded = std::make_shared<RunLoad>(loadRun(portfolioOf(paths), true));
        return [this, loaded] {
            // Reports that could not be read are told first; the others are still added.
            for (const RunLoad::Missing &m : loaded->missing)
                ErrorPresenter::show(m.error);
            const TestSet &tests = loaded->run.tests;
            for (int k = 0; k < tests.count(); ++k)
                appendTest(tests.sharedReport(k), tests.path(k), true, LotMultiplier());
            // Once after the loop, as appendTest leaves the commands alone.
            updateCommands();
        };
    });
}

void MainWindow::appendTest(SharedReport report, const QString &path, bool ticked, const LotMultiplier &multiplier)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // The set and the list grow together here, which keeps slot and row equal.
    const int slot = m_run.tests.add(std::move(report), absolute, ticked, multiplier);
    auto *item = new QListWidgetItem(TestSet::checkListCaption(slot, m_run.tests.fileName(slot), multiplier));
    item->setToolTip(QDir::toNativeSeparators(absolute));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Set before the item joins the list, so no itemChanged comes; the set already got the tick
    // above.
    item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    ui->ListBox2->addItem(item);
    m_everAdded = true;
    makeBalanceAxesAutomatic();
}

void MainWindow::addReport()
{
    addReportFiles(chooseReportFiles());
}

void MainWindow::setAllTicked(bool ticked)
{
    // The ticks reach m_run through itemChanged.
    for (int k = 0; k < ui->ListBox2->count(); ++k)
        ui->ListBox2->item(k)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

void MainWindow::removeSelectedTests()
{
    if (!testsMayChange())
        return;
    std::vector<int> chosen;
    for (int k = 0; k < ui->ListBox2->count(); ++k)
        if (ui->ListBox2->item(k)->isSelected())
            chosen.push_back(k);
    if (chosen.empty())
        return;
    // takeOut removes the tests from the run, and the worker frees what it hands back.
    m_jobs->release({std::make_shared<TestSet>(m_run.tests.takeOut(chosen))});
    // From the back, so the remaining numbers stay right: of rows 1 and 3, taking 1 first would
    // move 3 to 2. takeItem gives up ownership, hence the delete.
    for (auto k = chosen.rbegin(); k != chosen.rend(); ++k)
        delete ui->ListBox2->takeItem(*k);
    // Numbered as adding the rest afresh would number them; what is shown stays.
    for (int k = 0; k < ui->ListBox2->count(); ++k)
        ui->ListBox2->item(k)->setText(
            TestSet::checkListCaption(k, m_run.tests.fileName(k), m_run.tests.multiplier(k)));
    updateCommands();
}

void MainWindow::saveDealTable()
{
    // The table's records are shared read-only: the save reads them on a worker.
    saveTableAs(this, *m_jobs, dealCsvTable(m_dealModel->table()));
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // A drag is left unaccepted while the tests may not change or when it carries no local file.
    if (testsMayChange() && !localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    const QStringList paths = localFiles(event->mimeData());
    if (paths.isEmpty() || !testsMayChange())
        return;
    event->acceptProposedAction();
    // A portfolio file opens instead of being added as a report.
    const auto portfolios = std::count_if(paths.begin(), paths.end(), isPortfolioPath);
    // With no portfolio among the files, all are added as reports. A portfolio dropped alone
    // opens. A mix, say two reports and a portfolio, or several portfolios change nothing and
    // bring the message.
    if (portfolios == 0) {
        addReportFiles(paths);
    } else if (paths.size() == 1) {
        openPortfolioFile(paths.constFirst());
    } else {
        ErrorPresenter::show(QStringLiteral("Портфель открывается один: перетащите файл портфеля без других файлов"));
    }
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
    if (!testsMayChange())
        return;
    // The reports' texts and the table's records go on a worker.
    m_jobs->release({std::make_shared<TestSet>(std::move(m_run.tests)), m_dealModel->table().records, m_lastRun});
    // A moved-from set has no promised content, so it is emptied explicitly. The release above
    // also holds the old records and run, so dropping them here leaves their freeing to the
    // worker.
    m_run.tests.clear();
    ui->ListBox2->clear();
    m_dealModel->clear();
    // After the tests are gone: it calls updateCommands, which turns off Button3 on a count of
    // zero.
    setLastRun(nullptr);
    showCurrencyNote(std::nullopt);
    m_balanceWindow->chart()->clear();
    makeBalanceAxesAutomatic();
    // The counts and amounts of this window start again; its drawdown stays.
    for (const FigureLabel &l : figureLabels())
        if (l.form == FormId::Form1 && l.figure != Figure::MaxDrawdownPercent)
            resetFigure(QString::fromLatin1(l.name));
}

void MainWindow::showCurrencyNote(const std::optional<QString> &note)
{
    // Without a note the label is hidden and its old text left alone.
    m_currencyNote->setVisible(note.has_value());
    if (!note)
        return;
    // The tooltip carries the full note, as the text is cut to the label's width.
    m_currencyNote->setToolTip(*note);
    m_currencyNote->setText(m_currencyNote->fontMetrics().elidedText(*note, Qt::ElideRight, m_currencyNote->width()));
}

void MainWindow::applyWrites(const std::vector<LabelWrite> &writes)
{
    for (const LabelWrite &w : writes) {
        QLabel *l = label(w.form == FormId::Form1 ? static_cast<QWidget *>(this) : m_balanceWindow, w.name);
        // A write without a colour leaves the label's present one.
        if (w.colour)
            setLabelColour(l, *w.colour);
        l->setText(w.text);
        l->adjustSize();
    }
}

void MainWindow::runResultComputation()
{
    startResultCommand(JobKind::Computation);
}

void MainWindow::buildResult()
{
    startResultCommand(JobKind::Result);
}

void MainWindow::showFrequencyChart()
{
    startResultCommand(JobKind::Frequency);
}

// Common path of the three commands. Computation ends with the table, chart and figures; Result
// also opens the balance window; Frequency also groups the deals and shows the bars.
void MainWindow::startResultCommand(JobKind command)
{
    if (isBusy())
        return;
    // The run as it stands now: later edits belong to the next command.
    auto work = [this, command, run = m_run, previous = m_closedDeals]() -> Effects {
        // Computes on the worker from the captured copies; the steps come back in a shared pointer
        // for the effects.
        auto steps = std::make_shared<ResultSteps>(computeResultSteps(run, command == JobKind::Frequency, previous));
        return [this, command, steps] { applyResultSteps(command, *steps); };
    };
    startJob(command, WorkPhase::Sorting, 0, std::move(work));
}

void MainWindow::applyResultSteps(JobKind command, ResultSteps &steps)
{
    ResultOutput &out = *steps.out;
    // Gathers the old records and deals before they are overwritten, together with the computed
    // outputs, so that what is left of them is freed on a worker.
    std::vector<std::shared_ptr<const void>> replaced{m_dealModel->table().records, m_closedDeals, steps.out,
                                                      steps.frequency};
    Chart *chart = m_balanceWindow->chart();
    m_dealModel->setTable(std::move(out.table));
    chart->clear();
    chart->setPrepared(std::move(*steps.points));
    setPictureTitle(chart, steps.title);
    applyWrites(labelWrites(out.summary));
    showCurrencyNote(steps.note);
    m_closedDeals = out.closedDeals;
    // Also done for a result with an error; it updates the commands and tells the analysis window.
    setLastRun(steps.analysis);
    // What was computed is already in place; an error opens no result window and skips the
    // frequency part.
    if (out.error) {
        m_jobs->release(std::move(replaced));
        ErrorPresenter::show(*out.error);
        return;
    }

    if (command == JobKind::Result) {
        m_jobs->release(std::move(replaced));
        m_balanceWindow->show();
        m_balanceWindow->raise();
        m_balanceWindow->activateWindow();
    } else if (steps.frequency) {
        FrequencyOutput &frequency = *steps.frequency;
        // The deal table set above is replaced in turn, so its records join the garbage.
        replaced.push_back(m_dealModel->table().records);
        m_dealModel->setTable(std::move(frequency.table));
        m_jobs->release(std::move(replaced));
        // Without a grouping the frequency window and its chart stay as they are.
        if (frequency.grouped) {
            // Made visible, not raised: an open window stays where it is in the stack.
            if (!m_frequencyWindow->isVisible())
                m_frequencyWindow->show();
            Chart *barChart = m_frequencyWindow->chart();
            barChart->clear();
            setPictureTitle(barChart, steps.title);
            barChart->setPrepared(std::move(*steps.bars));
        }
        if (frequency.error)
            ErrorPresenter::show(*frequency.error);
    } else {
        m_jobs->release(std::move(replaced));
    }
}

void MainWindow::startJob(JobKind kind, WorkPhase phase, std::int64_t total, std::function<Effects()> work)
{
    // The hook is copied on the UI thread and runs on the worker before the first check point, so
    // a job cancelled while the hook holds it stops before its work.
    m_jobs->start(kind, phase, total, [work = std::move(work), hook = workerHook()] {
        if (hook)
            hook();
        checkWork();
        return work();
    });
}

void MainWindow::cancelCommand()
{
    m_jobs->cancel();
}

void MainWindow::waitForCommand()
{
    m_jobs->waitForJob();
}

void MainWindow::showAbout()
{
    QApplication::beep();
    m_aboutWindow->show();
    m_aboutWindow->raise();
    m_aboutWindow->activateWindow();
}

void MainWindow::setLastRun(std::shared_ptr<const AnalysisInput> run)
{
    // Set first: updateCommands and the listeners of resultApplied both read m_lastRun.
    m_lastRun = std::move(run);
    updateCommands();
    emit resultApplied();
}

void MainWindow::showPortfolioAnalysis()
{
    if (!m_analysisWindow) {
        m_analysisWindow = std::make_unique<PortfolioAnalysisWindow>();
        RobustnessTab *robustness = m_analysisWindow->robustnessTab();
        // The settings go into the tab before its signal is connected, so this does not write them
        // back.
        if (m_run.robustness)
            robustness->setControls(*m_run.robustness);
        // The tab shows the run's robustness settings and writes every change back.
        connect(robustness, &RobustnessTab::controlsChanged, this,
                [this, robustness] { m_run.robustness = robustness->controls(); });
        // resultApplied tells of later results, so the present one is handed over here.
        m_analysisWindow->setRun(m_lastRun);
        // The window follows every result the windows apply from now on.
        connect(this, &MainWindow::resultApplied, m_analysisWindow.get(),
                [this] { m_analysisWindow->setRun(m_lastRun); });
        // The state of that window's own runner decides over its save button, so its start and end
        // count too.
        connect(&m_analysisWindow->jobs(), &JobRunner::jobStarted, this, &MainWindow::updateCommands);
        connect(&m_analysisWindow->jobs(), &JobRunner::jobFinished, this, &MainWindow::updateCommands);
        connect(m_analysisWindow.get(), &PortfolioAnalysisWindow::analysisShown, this, &MainWindow::updateCommands);
        updateCommands();
    }
    m_analysisWindow->show();
    m_analysisWindow->raise();
    m_analysisWindow->activateWindow();
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    // Esc reaches here from whichever control has the focus, as no control uses it.
    if (event->key() == Qt::Key_Escape && isBusy()) {
        // With no job running, Esc goes on to the base class.
        cancelCommand();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    // A job still running then no longer applies its effects; its thread is joined at the latest
    // when the runner is destroyed.
    cancelCommand();
    if (m_searchWindow)
        m_searchWindow->cancelSearch();
    // The main window's close ends the program, whatever else is open.
    QCoreApplication::quit();
}

} // namespace qv
