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

namespace {

MainWindow::FileDialogHook &fileDialogHook()
{
    static MainWindow::FileDialogHook hook;
    return hook;
}

MainWindow::WorkerHook &workerHook()
{
    static MainWindow::WorkerHook hook;
    return hook;
}

MainWindow::ConfirmHook &confirmHook()
{
    static MainWindow::ConfirmHook hook;
    return hook;
}

// The full path of a check list item's report.
constexpr int kPathRole = Qt::UserRole + 1;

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

// What a saved picture of the result says of itself: the tests, the limit and deposit texts
// as typed, and the dates of the first and last deal in the table.
QString pictureTitle(const TestSet &tests, const QString &limitText, const QString &depositText, const DealTable &table)
{
    QStringList numbers;
    for (int k = 0; k < tests.count(); ++k)
        if (tests.ticked(k))
            numbers << QString::number(k + 1);
    QString title = QStringLiteral("Тесты: %1 · ограничение ордеров: %2 · виртуальный депозит: %3")
                        .arg(numbers.join(QStringLiteral(", ")), limitText, depositText);
    if (table.size() > 0)
        title += QStringLiteral(" · %1 – %2")
                     .arg(table.record(0).time().left(10), table.record(table.size() - 1).time().left(10));
    return title;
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
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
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
    m_removeTests = addMenuAction(ui->ListBox2, QStringLiteral("removeTestAction"), QStringLiteral("Удалить тест"));
    m_removeTests->setShortcut(QKeySequence::Delete);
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
    connect(m_jobs.get(), &JobRunner::jobFinished, this, [this] {
        updateCommands();
        emit commandFinished();
    });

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
        if (ui->ButtonAnalysis->isEnabled())
            showPortfolioAnalysis();
    });
    setUpPortfolioSearch();
    setUpPortfolioFiles();
    updateCommands();
}

MainWindow::~MainWindow()
{
    // The windows this one made go first: their work reads this one's copies only, but
    // their hosts call back here.
    m_searchWindow.reset();
    m_analysisWindow.reset();
    m_jobs.reset();
    // The check list empties its model while QWidget's destructor runs, when this object is
    // no MainWindow any more: stop listening first.
    ui->ListBox2->model()->disconnect(this);
}

bool MainWindow::isBusy() const
{
    return m_jobs && m_jobs->isBusy();
}

bool MainWindow::testsMayChange() const
{
    // Only while nothing reads them.
    return !isBusy() && !(m_searchWindow && m_searchWindow->isSearching());
}

void MainWindow::updateCommands()
{
    const bool busy = isBusy();
    ui->Button1->setEnabled(testsMayChange());
    ui->Button2->setEnabled(testsMayChange());
    m_removeTests->setEnabled(testsMayChange());
    setAcceptDrops(testsMayChange());
    ui->Button3->setEnabled(!busy && m_tests.count() > 0);
    ui->Button5->setEnabled(!busy && m_everAdded);
    ui->Button6->setEnabled(!busy);
    ui->ButtonAnalysis->setEnabled(m_lastRun != nullptr);
    if (m_portfolioButton) {
        for (QAction *a : m_portfolioButton->menu()->actions())
            a->setEnabled(a->objectName() == u"ActionSavePortfolio" ? !busy : testsMayChange());
    }
    if (m_searchWindow) {
        const PortfolioSearchWindow::Facts f = m_searchWindow->facts();
        const bool idle = !f.searching && !f.saving;
        PortfolioSearchWindow::Commands c;
        c.find = idle && !busy && f.ticked >= 2;
        c.cancel = f.searching || f.saving;
        c.parameters = idle;
        // Applying rewrites the ticks and the edits and computes: never under another command.
        c.apply = idle && !busy && f.resultsShown && f.resultsOfTheseTests && f.anyResult && f.rowSelected;
        c.save = idle && f.resultsShown && f.anyResult;
        m_searchWindow->setCommands(c);
    }
    if (m_analysisWindow) {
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
    connect(addMenuAction(ui->ListBox2, QStringLiteral("ActionLotMultiplier"), QStringLiteral("Множитель лота…")),
            &QAction::triggered, this, &MainWindow::setLotMultipliers);
}

void MainWindow::setLotMultipliers()
{
    std::vector<int> chosen;
    for (int k = 0; k < ui->ListBox2->count() && k < m_tests.count(); ++k)
        if (ui->ListBox2->item(k)->isSelected())
            chosen.push_back(k);
    if (chosen.empty() && ui->ListBox2->currentRow() >= 0 && ui->ListBox2->currentRow() < m_tests.count())
        chosen.push_back(ui->ListBox2->currentRow());
    // The tests do not change under running work.
    if (chosen.empty() || !testsMayChange())
        return;
    const std::optional<LotMultiplier> m = askLotMultiplier(this, m_tests.multiplier(chosen.front()),
                                                            int(chosen.size()));
    if (!m || !testsMayChange())
        return;
    for (const int k : chosen) {
        m_tests.setMultiplier(k, *m);
        ui->ListBox2->item(k)->setText(TestSet::checkListCaption(k, m_tests.fileName(k), *m));
    }
    ++m_testSetGeneration; // search results of other multipliers can no longer be applied
    updateCommands();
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
    placeFileDialog(dialog, openFolder().isEmpty() ? QDir::currentPath() : openFolder());
    QStringList paths;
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
    startJob(JobKind::Add, WorkPhase::Reading, paths.size(), [this, paths]() -> Effects {
        // Per file: the report, or the error its load ended with.
        auto loaded = std::make_shared<std::vector<LoadOutcome>>(loadReports(paths, true));
        return [this, paths, loaded] {
            for (std::size_t k = 0; k < loaded->size(); ++k) {
                LoadOutcome &one = (*loaded)[k];
                if (!one.report) {
                    ErrorPresenter::show(one.error.value_or(QString()));
                    continue;
                }
                appendTest(paths[qsizetype(k)], std::move(one.report), true, LotMultiplier());
            }
            updateCommands();
        };
    });
}

void MainWindow::appendTest(const QString &path, SharedReport report, bool ticked, const LotMultiplier &multiplier)
{
    const QString fileName = QFileInfo(path).fileName();
    const int slot = m_tests.add(std::move(report), fileName);
    m_tests.setMultiplier(slot, multiplier);
    auto *item = new QListWidgetItem(TestSet::checkListCaption(slot, fileName, multiplier));
    const QString absolute = QFileInfo(path).absoluteFilePath();
    item->setToolTip(QDir::toNativeSeparators(absolute));
    item->setData(kPathRole, absolute);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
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
    // The ticks live in the list: the test set takes them along before the rows go.
    for (int k = 0; k < ui->ListBox2->count() && k < m_tests.count(); ++k)
        m_tests.setTicked(k, ui->ListBox2->item(k)->checkState() == Qt::Checked);
    m_jobs->release({std::make_shared<TestSet>(m_tests.takeOut(chosen))});
    for (auto k = chosen.rbegin(); k != chosen.rend(); ++k)
        delete ui->ListBox2->takeItem(*k);
    // Numbered as adding the rest afresh would number them; what is shown stays.
    for (int k = 0; k < ui->ListBox2->count(); ++k)
        ui->ListBox2->item(k)->setText(TestSet::checkListCaption(k, m_tests.fileName(k), m_tests.multiplier(k)));
    updateCommands();
}

void MainWindow::saveDealTable()
{
    // The table's records are shared read-only: the save reads them on a worker.
    saveTableAs(this, *m_jobs, dealCsvTable(m_dealModel->table()));
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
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
    if (portfolios == 0) {
        addReportFiles(paths);
    } else if (paths.size() == 1) {
        openPortfolioFile(paths.constFirst());
    } else {
        ErrorPresenter::show(QStringLiteral("Портфель открывается один: перетащите файл портфеля без других файлов"));
    }
}

void MainWindow::setUpPortfolioFiles()
{
    // The free stretch of the title row between «Общии данные:» and the analysis button.
    m_portfolioButton = new QToolButton(this);
    m_portfolioButton->setObjectName(QStringLiteral("ButtonPortfolio"));
    m_portfolioButton->setText(QStringLiteral("Портфель"));
    m_portfolioButton->setToolTip(QStringLiteral("Открыть или сохранить портфель: отчёты, отметки, множители и "
                                                 "параметры (Ctrl+O, Ctrl+S)"));
    m_portfolioButton->setPopupMode(QToolButton::InstantPopup);
    m_portfolioButton->setGeometry(490, 1, 80, 25);
    auto *menu = new QMenu(m_portfolioButton);
    QAction *open = menu->addAction(QStringLiteral("Открыть портфель…"));
    open->setObjectName(QStringLiteral("ActionOpenPortfolio"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    QAction *save = menu->addAction(QStringLiteral("Сохранить портфель…"));
    save->setObjectName(QStringLiteral("ActionSavePortfolio"));
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // The shortcuts work while the menu is closed.
    addAction(open);
    addAction(save);
    m_portfolioButton->setMenu(menu);
    connect(open, &QAction::triggered, this, &MainWindow::openPortfolio);
    connect(save, &QAction::triggered, this, &MainWindow::savePortfolio);
    // Right to left along the title row, as the buttons beside it.
    setTabOrder(ui->ButtonAnalysis, m_portfolioButton);
    setTabOrder(m_portfolioButton, ui->ListView1);
}

void MainWindow::setConfirmHook(ConfirmHook hook)
{
    confirmHook() = std::move(hook);
}

bool MainWindow::confirm(const QString &question)
{
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), question,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    if (confirmHook())
        return confirmHook()(box);
    return box.exec() == QMessageBox::Yes;
}

QString MainWindow::choosePortfolioFile(bool save)
{
    QFileDialog dialog(this, save ? QStringLiteral("Сохранить портфель") : QStringLiteral("Открыть портфель"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Портфель Quorvane (*.qvportfolio)"));
    dialog.setDefaultSuffix(kPortfolioSuffix.toString());
    const QString folder = save ? saveFolder() : openFolder();
    placeFileDialog(dialog, folder.isEmpty() ? QDir::currentPath() : folder);
    QStringList paths;
    if (fileDialogHook())
        paths = fileDialogHook()(dialog);
    else if (dialog.exec() == QDialog::Accepted)
        paths = dialog.selectedFiles();
    return paths.isEmpty() ? QString() : paths.constFirst();
}

RobustnessSettings MainWindow::robustnessSettings() const
{
    if (m_analysisWindow)
        return m_analysisWindow->robustnessTab()->controls();
    return m_robustness.value_or(RobustnessSettings());
}

void MainWindow::setRobustnessSettings(const RobustnessSettings &settings)
{
    m_robustness = settings;
    if (m_analysisWindow)
        m_analysisWindow->robustnessTab()->setControls(settings);
}

Portfolio MainWindow::portfolio() const
{
    Portfolio p;
    for (int k = 0; k < ui->ListBox2->count() && k < m_tests.count(); ++k) {
        const QListWidgetItem *item = ui->ListBox2->item(k);
        p.reports.push_back(
            {item->data(kPathRole).toString(), item->checkState() == Qt::Checked, m_tests.multiplier(k), std::nullopt});
    }
    p.limitText = ui->Edit1->text();
    p.depositText = ui->Edit2->text();
    p.period = ui->RzRadioButton1->isChecked() ? Period::Day : Period::Month;
    p.robustness = robustnessSettings();
    return p;
}

void MainWindow::savePortfolio()
{
    if (isBusy())
        return;
    const QString path = choosePortfolioFile(true);
    if (path.isEmpty() || isBusy())
        return;
    saveFolder() = QFileInfo(path).absolutePath();
    auto portfolio = std::make_shared<Portfolio>(this->portfolio());
    startJob(JobKind::SavePortfolio, WorkPhase::Reading, qsizetype(portfolio->reports.size()),
             [portfolio, path]() -> Effects {
                 workPhase(WorkPhase::Reading, std::int64_t(portfolio->reports.size()));
                 std::int64_t done = 0;
                 // A report gone since it was loaded stays in the portfolio, without a fingerprint.
                 for (PortfolioReport &r : portfolio->reports) {
                     try {
                         r.fingerprint = fingerprintFile(r.path);
                     } catch (const PlatformError &) {
                     }
                     workProgress(++done);
                 }
                 workPhase(WorkPhase::Writing);
                 const std::optional<QString> reason = qv::savePortfolio(path, *portfolio);
                 if (!reason)
                     return {};
                 return [path, reason] {
                     ErrorPresenter::show(QStringLiteral("Не удалось сохранить файл \"%1\": %2")
                                              .arg(QDir::toNativeSeparators(path), *reason));
                 };
             });
}

void MainWindow::openPortfolio()
{
    if (!testsMayChange())
        return;
    const QString path = choosePortfolioFile(false);
    if (!path.isEmpty())
        openPortfolioFile(path);
}

void MainWindow::openPortfolioFile(const QString &path)
{
    if (!testsMayChange())
        return;
    // Read whole first: a damaged file changes nothing.
    Portfolio read;
    if (!ErrorPresenter::run([&] { read = readPortfolio(path); }))
        return;
    const QString shownPath = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (m_tests.count() > 0
        && !confirm(QStringLiteral("Открыть портфель \"%1\"? Загруженные тесты (%2) будут заменены его тестами.")
                        .arg(shownPath)
                        .arg(m_tests.count())))
        return;
    openFolder() = QFileInfo(path).absolutePath();
    loadPortfolio(std::move(read), shownPath);
}

void MainWindow::loadPortfolio(Portfolio contents, const QString &shownPath)
{
    if (!testsMayChange())
        return;
    auto portfolio = std::make_shared<const Portfolio>(std::move(contents));
    startJob(JobKind::Add, WorkPhase::Reading, qsizetype(portfolio->reports.size()),
             [this, portfolio, shownPath]() -> Effects {
                 struct Loaded {
                     SharedReport report;
                     QString error;
                     std::optional<FileFingerprint> now;
                 };
                 QStringList paths;
                 for (const PortfolioReport &r : portfolio->reports)
                     paths << r.path;
                 std::vector<LoadOutcome> outcomes = loadReports(paths, true);
                 auto loaded = std::make_shared<std::vector<Loaded>>();
                 for (std::size_t k = 0; k < outcomes.size(); ++k) {
                     const PortfolioReport &r = portfolio->reports[k];
                     Loaded one{std::move(outcomes[k].report), outcomes[k].error.value_or(QString()), std::nullopt};
                     try {
                         if (one.report && r.fingerprint)
                             one.now = fingerprintFile(r.path);
                     } catch (const PlatformError &e) {
                         one.report.reset();
                         one.error = e.message();
                     }
                     loaded->push_back(std::move(one));
                 }
                 return [this, portfolio, loaded, shownPath] {
                     clearAll();
                     QStringList missing, changed;
                     for (std::size_t k = 0; k < loaded->size(); ++k) {
                         const PortfolioReport &r = portfolio->reports[k];
                         Loaded &one = (*loaded)[k];
                         if (!one.report) {
                             missing << QStringLiteral("%1. %2").arg(k + 1).arg(one.error);
                             continue;
                         }
                         appendTest(r.path, std::move(one.report), r.ticked, r.multiplier);
                         if (one.now && *one.now != *r.fingerprint)
                             changed << QStringLiteral("%1: %2").arg(
                                 TestSet::checkListCaption(m_tests.count() - 1, m_tests.fileName(m_tests.count() - 1)),
                                 one.now->size != r.fingerprint->size
                                     ? QStringLiteral("размер %1 байт, при сохранении %2")
                                           .arg(one.now->size)
                                           .arg(r.fingerprint->size)
                                     : QStringLiteral("тот же размер, другое содержимое "
                                                      "(SHA-256)"));
                     }
                     ui->Edit1->setText(portfolio->limitText);
                     ui->Edit2->setText(portfolio->depositText);
                     (portfolio->period == Period::Day ? ui->RzRadioButton1 : ui->RzRadioButton2)->setChecked(true);
                     if (portfolio->robustness)
                         setRobustnessSettings(*portfolio->robustness);
                     updateCommands();
                     if (missing.isEmpty() && changed.isEmpty())
                         return;
                     QStringList message{shownPath.isEmpty()
                                             ? QStringLiteral("Отчёты загружены не все.")
                                             : QStringLiteral("Портфель \"%1\" открыт не полностью.").arg(shownPath)};
                     if (!missing.isEmpty()) {
                         message << QStringLiteral("Не загружены (по номеру в портфеле), остальные загружены и "
                                                   "пронумерованы заново:")
                                 << missing;
                         if (!(*loaded)[0].report && m_tests.count() > 0)
                             message << QStringLiteral("Первым теперь идёт «%1»: график баланса начинается с "
                                                       "его депозита.")
                                            .arg(m_tests.fileName(0));
                     }
                     if (!changed.isEmpty())
                         message << QStringLiteral("Изменились после сохранения портфеля (загружены как есть):")
                                 << changed;
                     ErrorPresenter::show(message.join(u'\n'));
                 };
             });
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
    m_jobs->release({std::make_shared<TestSet>(std::move(m_tests)), m_dealModel->table().records, m_lastRun});
    m_tests.clear();
    ui->ListBox2->clear();
    m_dealModel->clear();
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
    m_currencyNote->setVisible(note.has_value());
    if (!note)
        return;
    m_currencyNote->setToolTip(*note);
    m_currencyNote->setText(m_currencyNote->fontMetrics().elidedText(*note, Qt::ElideRight, m_currencyNote->width()));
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

void MainWindow::startResultCommand(JobKind command)
{
    if (isBusy())
        return;
    // Everything the command reads, read now: later edits belong to the next run.
    TestSet tests = m_tests;
    for (int k = 0; k < ui->ListBox2->count() && k < tests.count(); ++k)
        tests.setTicked(k, ui->ListBox2->item(k)->checkState() == Qt::Checked);
    const QString limitText = ui->Edit1->text();
    const QString depositText = ui->Edit2->text();
    // The two radio buttons form one group, so exactly one grouping runs.
    const Period period = ui->RzRadioButton1->isChecked() ? Period::Day : Period::Month;
    const SharedDeals previous = m_closedDeals;

    auto work = [this, command, tests = std::move(tests), limitText, depositText, period, previous]() -> Effects {
        auto out = std::make_shared<ResultOutput>(computeResult(tests, limitText, depositText, previous));
        checkWork();
        std::shared_ptr<const AnalysisInput> run = analysisInputOf(*out, tests, limitText, depositText);
        std::shared_ptr<FrequencyOutput> frequency;
        if (command == JobKind::Frequency && !out->error)
            frequency = std::make_shared<FrequencyOutput>(frequencyAnalysis(out->closedDeals, period));
        checkWork();
        auto points = std::make_shared<Chart::Prepared>(Chart::prepare(out->points.toVector(), Chart::Style::Line));
        checkWork();
        std::shared_ptr<Chart::Prepared> bars;
        if (frequency && frequency->grouped)
            bars = std::make_shared<Chart::Prepared>(Chart::prepare(std::move(frequency->bars), Chart::Style::Bar));
        std::vector<bool> ticks;
        for (int k = 0; k < tests.count(); ++k)
            ticks.push_back(tests.ticked(k));
        const QString title = pictureTitle(tests, limitText, depositText, out->table);
        const std::optional<QString> note = out->error ? std::nullopt : currencyNote(tests);

        return [this, command, out, frequency, points, bars, ticks, run, title, note] {
            for (int k = 0; k < int(ticks.size()) && k < m_tests.count(); ++k)
                m_tests.setTicked(k, ticks[std::size_t(k)]);
            std::vector<std::shared_ptr<const void>> replaced{m_dealModel->table().records, m_closedDeals, out,
                                                              frequency};
            Chart *chart = m_balanceWindow->chart();
            if (command == JobKind::Result)
                chart->clear();

            m_dealModel->setTable(std::move(out->table));
            chart->clear();
            chart->setPrepared(std::move(*points));
            setPictureTitle(chart, title);
            applyWrites(labelWrites(out->summary));
            showCurrencyNote(note);
            m_closedDeals = out->closedDeals;
            setLastRun(run);
            if (out->error) {
                m_jobs->release(std::move(replaced));
                ErrorPresenter::show(*out->error);
                return;
            }

            if (command == JobKind::Result) {
                m_jobs->release(std::move(replaced));
                m_balanceWindow->show();
                m_balanceWindow->raise();
                m_balanceWindow->activateWindow();
            } else if (frequency) {
                replaced.push_back(m_dealModel->table().records);
                m_dealModel->setTable(std::move(frequency->table));
                m_jobs->release(std::move(replaced));
                if (frequency->grouped) {
                    // Made visible, not raised: an open window stays where it is in the stack.
                    if (!m_frequencyWindow->isVisible())
                        m_frequencyWindow->show();
                    Chart *barChart = m_frequencyWindow->chart();
                    barChart->clear();
                    setPictureTitle(barChart, title);
                    barChart->setPrepared(std::move(*bars));
                }
                if (frequency->error)
                    ErrorPresenter::show(*frequency->error);
            } else {
                m_jobs->release(std::move(replaced));
            }
        };
    };
    startJob(command, WorkPhase::Sorting, 0, std::move(work));
}

void MainWindow::startJob(JobKind kind, WorkPhase phase, std::int64_t total, std::function<Effects()> work)
{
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

// What the analysis reads of a result, taken before the windows take the rest.
std::shared_ptr<const AnalysisInput> MainWindow::analysisInputOf(ResultOutput &out, const TestSet &tests,
                                                                 const QString &limitText, const QString &depositText)
{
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
    auto run = std::make_shared<AnalysisInput>();
    run->result = std::move(result);
    for (int k = 0; k < tests.count(); ++k) {
        run->fileNames << tests.fileName(k);
        if (tests.ticked(k))
            run->tickedSlots.push_back(k);
    }
    run->tests = std::make_shared<TestSet>(tests);
    run->limitText = limitText;
    run->depositText = depositText;
    return run;
}

void MainWindow::setLastRun(std::shared_ptr<const AnalysisInput> run)
{
    m_lastRun = std::move(run);
    updateCommands();
    emit resultApplied();
}

void MainWindow::showPortfolioAnalysis()
{
    if (!m_analysisWindow) {
        m_analysisWindow = std::make_unique<PortfolioAnalysisWindow>();
        if (m_robustness)
            m_analysisWindow->robustnessTab()->setControls(*m_robustness);
        m_analysisWindow->setRun(m_lastRun);
        // The window follows every result the windows apply from now on.
        connect(this, &MainWindow::resultApplied, m_analysisWindow.get(),
                [this] { m_analysisWindow->setRun(m_lastRun); });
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
        cancelCommand();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    cancelCommand();
    if (m_searchWindow)
        m_searchWindow->cancelSearch();
    // The main window's close ends the program, whatever else is open.
    QCoreApplication::quit();
}

} // namespace qv
