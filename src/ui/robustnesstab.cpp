/*
 * Lets the user set up a Monte Carlo over the current result, runs it in the background and shows
 * the outcome as a balance fan, histograms and tables. setRun() supplies the input; start() reads
 * the controls into a settings value and hands a job copies of all it needs. The job's finishing
 * step calls showView(), which stores the view and refills the plots and tables from it. m_run is
 * the result now in force and m_viewRun the one the shown view was made from; updateState()
 * compares them, and must follow each change of run, view or job.
 */
#include "robustnesstab.h"

#include "chartexport.h"
#include "jobrunner.h"
#include "output/numberformat.h"
#include "reports/testset.h"
#include "tableexport.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <qcustomplot.h>

namespace qv {

namespace {

// Takes a fraction of one: 0.125 is passed on as 12.5 percent.
QString shareText(double share)
{
    return valueText(ValueKind::Percent, share * 100);
}

// Holds percent as the user sees it, 0 to 100 with two decimals, not a fraction. settings() does
// the division where a probability is wanted.
QDoubleSpinBox *percentBox(QWidget *parent, const char *name, double value, const QString &tip)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(0, 100);
    box->setDecimals(2);
    box->setSuffix(QStringLiteral(" %"));
    box->setValue(value);
    box->setToolTip(tip);
    return box;
}

// The lower bound is 0, which suits the day counts; a caller that needs at least one raises the
// minimum itself.
QSpinBox *countBox(QWidget *parent, const char *name, int value, int maximum, const QString &tip)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(0, maximum);
    box->setValue(value);
    box->setToolTip(tip);
    return box;
}

// The parent owns the plot, while window is what the save command is given to work from. The
// action is a child of the plot, so the plot pointer its lambda holds cannot outlive the plot.
QCustomPlot *newPlot(QWidget *parent, const char *name, QWidget *window)
{
    auto *plot = new QCustomPlot(parent);
    plot->setObjectName(QString::fromLatin1(name));
    plot->setBackground(Qt::white);
    plot->setLocale(displayLocale());
    // The context menu of the other charts; no shortcut, as three charts share the window.
    auto *save = new QAction(QStringLiteral("Сохранить изображение…"), plot);
    save->setObjectName(QStringLiteral("saveImageAction"));
    QObject::connect(save, &QAction::triggered, window, [window, plot] { saveChartImageAs(window, plot); });
    plot->addAction(save);
    plot->setContextMenuPolicy(Qt::ActionsContextMenu);
    return plot;
}

QTableWidget *newTable(QWidget *parent, const char *name, const QStringList &header)
{
    auto *table = new QTableWidget(0, int(header.size()), parent);
    table->setObjectName(QString::fromLatin1(name));
    table->setHorizontalHeaderLabels(header);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return table;
}

// Reads a table back from its cells, so what is saved is the text on display, already formatted.
// The row function looks into the live widget, which is why the result goes through copiedTable()
// before it is handed on.
CsvTable tableOf(const QTableWidget *table)
{
    CsvTable csv;
    for (int c = 0; c < table->columnCount(); ++c) {
        csv.header << table->horizontalHeaderItem(c)->text();
        // The first column holds captions; the rest are marked as numbers.
        csv.numeric.push_back(c > 0);
    }
    csv.rowCount = table->rowCount();
    csv.row = [table](qsizetype r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c) {
            const QTableWidgetItem *item = table->item(int(r), c);
            // A cell that was never filled has no item and gives an empty string, so each row
            // keeps its full number of columns.
            cells << (item ? item->text() : QString());
        }
        return cells;
    };
    return copiedTable(csv);
}

} // namespace

RobustnessTab::RobustnessTab(QWidget *parent) : QWidget(parent)
{
    // Decimal commas in the spin boxes, as in the rest of the program.
    setLocale(displayLocale());
    auto *layout = new QHBoxLayout(this);
    auto *settingsColumn = new QVBoxLayout;
    layout->addLayout(settingsColumn);

    auto *montecarlo = new QGroupBox(QStringLiteral("Монте-Карло"), this);
    auto *form = new QFormLayout(montecarlo);
    m_runs = countBox(montecarlo, "SpinRuns", 1000, 1'000'000, QStringLiteral("Сколько раз переиграть счёт."));
    // countBox() allows 0, but a simulation needs at least one run.
    m_runs->setMinimum(1);
    form->addRow(QStringLiteral("Прогонов:"), m_runs);
    m_seed = new QLineEdit(QStringLiteral("1"), montecarlo);
    m_seed->setObjectName(QStringLiteral("EditSeed"));
    // Nineteen digits are the most that can be typed freely: 9,999,999,999,999,999,999 is still
    // below the unsigned 64-bit maximum of about 1.8e19, so reading the seed cannot overflow. An
    // empty field is possible while editing and reads as 0.
    m_seed->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{1,19}")), m_seed));
    m_seed->setToolTip(QStringLiteral("Каждый прогон берёт свой поток случайных чисел из зерна и своего номера: "
                                      "то же зерно даёт тот же результат при любом числе потоков."));
    form->addRow(QStringLiteral("Зерно:"), m_seed);
    m_skip = percentBox(montecarlo, "SpinSkip", 10,
                        QStringLiteral("Открытие каждой позиции пропускается с этой вероятностью вместе с её "
                                       "закрытиями (перенос позиции через swap — вместе с ней); лимит ордеров "
                                       "решает как всегда, так что могут войти другие открытия."));
    form->addRow(QStringLiteral("Пропуск позиций:"), m_skip);
    m_reorder = new QCheckBox(QStringLiteral("Перемешать порядок"), montecarlo);
    m_reorder->setObjectName(QStringLiteral("CheckReorder"));
    m_reorder->setToolTip(QStringLiteral("Деньги принятых закрывающих сделок прогона применяются в случайном "
                                         "порядке на тех же местах: меняются путь баланса и просадка, набор "
                                         "результатов тот же."));
    form->addRow(m_reorder);
    m_resample = new QCheckBox(QStringLiteral("Выборка с возвращением"), montecarlo);
    m_resample->setObjectName(QStringLiteral("CheckResample"));
    m_resample->setToolTip(QStringLiteral("Столько же результатов закрытий, вытянутых с возвращением из "
                                          "результатов прогона: меняется и чистая прибыль."));
    form->addRow(m_resample);
    m_ruin = new QDoubleSpinBox(montecarlo);
    m_ruin->setObjectName(QStringLiteral("SpinRuin"));
    m_ruin->setRange(-1e9, 1e9);
    m_ruin->setDecimals(2);
    m_ruin->setValue(0);
    m_ruin->setToolTip(QStringLiteral("Разорение: баланс прогона хоть раз опустился до этого уровня или ниже."));
    form->addRow(QStringLiteral("Уровень разорения:"), m_ruin);
    settingsColumn->addWidget(montecarlo);

    m_challenge = new QGroupBox(QStringLiteral("Челлендж"), this);
    m_challenge->setObjectName(QStringLiteral("GroupChallenge"));
    // Unticking the group disables the rule fields but keeps their values. settings() then leaves
    // the challenge out, while controls() still reports the values.
    m_challenge->setCheckable(true);
    m_challenge->setChecked(true);
    m_challenge->setToolTip(QStringLiteral("Правила проверяются после каждого движения баланса, решает первое "
                                           "событие. Баланс двигают только закрытые сделки: в отчётах нет "
                                           "плавающей прибыли, поэтому настоящий челлендж с правилами по "
                                           "средствам строже."));
    auto *rules = new QFormLayout(m_challenge);
    m_target = percentBox(m_challenge, "SpinTarget", 10,
                          QStringLiteral("Цель: баланс не ниже депозита плюс "
                                         "этот процент; проходит сразу, если "
                                         "набрано минимальное число дней."));
    rules->addRow(QStringLiteral("Цель прибыли:"), m_target);
    m_totalLoss = percentBox(m_challenge, "SpinTotalLoss", 10,
                             QStringLiteral("Провал, когда баланс опустился до депозита минус этот процент "
                                            "(от депозита, без подтягивания)."));
    rules->addRow(QStringLiteral("Макс. общий убыток:"), m_totalLoss);
    m_dailyLoss = percentBox(m_challenge, "SpinDailyLoss", 5,
                             QStringLiteral("Провал, когда баланс за день опустился до баланса на начало дня "
                                            "минус этот процент."));
    rules->addRow(QStringLiteral("Макс. дневной убыток:"), m_dailyLoss);
    m_minDays = countBox(m_challenge, "SpinMinDays", 0, 100000,
                         QStringLiteral("Торговый день — день хотя бы с одним закрытием."));
    rules->addRow(QStringLiteral("Мин. торговых дней:"), m_minDays);
    m_dayLimit = countBox(m_challenge, "SpinDayLimit", 0, 100000,
                          QStringLiteral("Календарные дни, день 1 — дата первой сделки; 0 — без срока."));
    rules->addRow(QStringLiteral("Срок, дней:"), m_dayLimit);
    settingsColumn->addWidget(m_challenge);

    auto *sample = new QGroupBox(QStringLiteral("Вне выборки"), this);
    auto *sampleForm = new QFormLayout(sample);
    m_split = new QLineEdit(sample);
    m_split->setObjectName(QStringLiteral("EditSplit"));
    m_split->setPlaceholderText(QStringLiteral("ГГГГ.ММ.ДД"));
    m_split->setToolTip(QStringLiteral("Принятые сделки реального расчёта делятся по времени открытия их позиции: "
                                       "до 00:00 этой даты или с неё; позиция, открытая раньше, целиком "
                                       "остаётся до даты. Показатели каждой части — по её собственному балансу "
                                       "от виртуального депозита. Пусто — без разделения."));
    sampleForm->addRow(QStringLiteral("Дата разделения:"), m_split);
    settingsColumn->addWidget(sample);

    // Every control's change is a change of the settings.
    const auto changed = [this] { emit controlsChanged(); };
    for (QSpinBox *box : {m_runs, m_minDays, m_dayLimit})
        connect(box, &QSpinBox::valueChanged, this, changed);
    for (QDoubleSpinBox *box : {m_skip, m_ruin, m_target, m_totalLoss, m_dailyLoss})
        connect(box, &QDoubleSpinBox::valueChanged, this, changed);
    for (QLineEdit *edit : {m_seed, m_split})
        connect(edit, &QLineEdit::textChanged, this, changed);
    for (QAbstractButton *box : {static_cast<QAbstractButton *>(m_reorder), static_cast<QAbstractButton *>(m_resample)})
        connect(box, &QAbstractButton::toggled, this, changed);
    connect(m_challenge, &QGroupBox::toggled, this, changed);

    auto *buttons = new QHBoxLayout;
    m_start = new QPushButton(QStringLiteral("Запустить"), this);
    m_start->setObjectName(QStringLiteral("ButtonRun"));
    m_cancel = new QPushButton(QStringLiteral("Отмена"), this);
    m_cancel->setObjectName(QStringLiteral("ButtonCancelRun"));
    buttons->addWidget(m_start);
    buttons->addWidget(m_cancel);
    settingsColumn->addLayout(buttons);
    // A local is enough: the tab owns the bar as its child, and the three job connections below
    // capture the pointer.
    auto *bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("ProgressRuns"));
    bar->setTextVisible(false);
    bar->setMaximumHeight(12);
    settingsColumn->addWidget(bar);
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("LabelRobustnessState"));
    m_state->setWordWrap(true);
    settingsColumn->addWidget(m_state);
    settingsColumn->addStretch(1);

    auto *results = new QTabWidget(this);
    results->setObjectName(QStringLiteral("TabsRobustness"));
    layout->addWidget(results, 1);
    m_fan = newPlot(results, "PlotFan", this);
    m_fan->setToolTip(QStringLiteral("Баланс прогонов в 1000 (или меньше) фиксированных местах по закрывающим "
                                     "сделкам: полосы 5–95 % и 25–75 % прогонов, медиана и реальный баланс."));
    results->addTab(m_fan, QStringLiteral("Веер балансов"));
    auto *histograms = new QWidget(results);
    auto *histogramLayout = new QVBoxLayout(histograms);
    m_drawdowns = newPlot(histograms, "PlotDrawdownHistogram", this);
    m_profits = newPlot(histograms, "PlotProfitHistogram", this);
    m_drawdowns->setToolTip(QStringLiteral("Сколько прогонов дали такую макс. просадку, %; красная линия — "
                                           "реальный результат."));
    m_profits->setToolTip(QStringLiteral("Сколько прогонов дали такую чистую прибыль; красная линия — "
                                         "реальный результат."));
    histogramLayout->addWidget(m_drawdowns);
    histogramLayout->addWidget(m_profits);
    results->addTab(histograms, QStringLiteral("Распределения"));

    auto *tablesPage = new QWidget(results);
    auto *tablesLayout = new QVBoxLayout(tablesPage);
    QStringList header{QStringLiteral("Показатель")};
    // One column for each confidence level, then mean, worst, best and real. fillTables() writes
    // its cells by position, so a change of order here has to be made there too.
    for (int c : kConfidenceLevels)
        header << QStringLiteral("%1 %").arg(c);
    header << QStringLiteral("Среднее") << QStringLiteral("Худшее") << QStringLiteral("Лучшее")
           << QStringLiteral("Реальный");
    m_levels = newTable(tablesPage, "TableLevels", header);
    m_levels->horizontalHeaderItem(1)->setToolTip(
        QStringLiteral("Уровень c: значение прогона номер ⌈c·N/100⌉, прогоны упорядочены от лучшего "
                       "(больше прибыль, фактор и баланс; меньше просадки и серия)."));
    tablesLayout->addWidget(m_levels, 2);
    m_odds = newTable(tablesPage, "TableOdds", {QStringLiteral("Показатель"), QStringLiteral("Значение")});
    tablesLayout->addWidget(m_odds, 1);
    auto *saveRow = new QHBoxLayout;
    saveRow->addStretch(1);
    auto *saveLevels = new QPushButton(QStringLiteral("Сохранить таблицу…"), tablesPage);
    saveLevels->setObjectName(QStringLiteral("ButtonSaveLevels"));
    auto *saveOdds = new QPushButton(QStringLiteral("Сохранить вероятности…"), tablesPage);
    saveOdds->setObjectName(QStringLiteral("ButtonSaveOdds"));
    saveRow->addWidget(saveLevels);
    saveRow->addWidget(saveOdds);
    tablesLayout->addLayout(saveRow);
    results->addTab(tablesPage, QStringLiteral("Уровни и вероятности"));
    auto *partsPage = new QWidget(results);
    auto *partsLayout = new QVBoxLayout(partsPage);
    m_parts = newTable(partsPage, "TableSplit",
                       {QStringLiteral("Показатель"), QStringLiteral("До даты"), QStringLiteral("С даты")});
    partsLayout->addWidget(m_parts, 1);
    auto *saveParts = new QPushButton(QStringLiteral("Сохранить таблицу…"), partsPage);
    saveParts->setObjectName(QStringLiteral("ButtonSaveSplit"));
    auto *partsRow = new QHBoxLayout;
    partsRow->addStretch(1);
    partsRow->addWidget(saveParts);
    partsLayout->addLayout(partsRow);
    results->addTab(partsPage, QStringLiteral("Вне выборки"));
    // m_jobs is still null at this point. That does no harm, because the lambda reads the member
    // at the click and not when it is connected.
    connect(saveParts, &QPushButton::clicked, this, [this] { saveTableAs(this, *m_jobs, splitTable()); });

    // Must exist before the connections below that take its address, and before updateState() at
    // the end of the constructor, which asks it whether a job is running.
    m_jobs = std::make_unique<JobRunner>();
    connect(m_start, &QPushButton::clicked, this, &RobustnessTab::start);
    connect(m_cancel, &QPushButton::clicked, this, &RobustnessTab::cancel);
    connect(saveLevels, &QPushButton::clicked, this, [this] { saveTableAs(this, *m_jobs, levelTable()); });
    connect(saveOdds, &QPushButton::clicked, this, [this] { saveTableAs(this, *m_jobs, challengeTable()); });
    connect(m_jobs.get(), &JobRunner::progressed, this, [bar](const QString &caption, qint64 done, qint64 total) {
        // The bar works in ints while the counts are 64-bit, so the total is capped at a billion
        // and the count at the bar's maximum. An ordinary total such as 1000 runs passes through
        // unchanged.
        bar->setMaximum(int(std::min<qint64>(total, 1'000'000'000)));
        bar->setValue(int(std::min<qint64>(done, bar->maximum())));
        bar->setToolTip(caption);
    });
    connect(m_jobs.get(), &JobRunner::jobStarted, this, [bar] { bar->setValue(0); });
    connect(m_jobs.get(), &JobRunner::jobFinished, this, [this, bar] {
        bar->setValue(0);
        // The buttons and the state line are brought up to date before finished() goes out, so
        // whoever listens finds the tab already settled.
        updateState();
        emit finished();
    });
    updateState();
}

RobustnessTab::~RobustnessTab()
{
    // The runner goes first, while the other members and the child widgets still exist, because
    // its connections and the job's finishing step refer to them.
    m_jobs.reset();
}

// Takes the result to simulate, or null when there is none. Runs are told apart by pointer, so
// passing the same one again changes nothing and does not disturb a running job. The old view
// stays on display, and updateState() marks it as belonging to the previous result.
void RobustnessTab::setRun(std::shared_ptr<const AnalysisInput> run)
{
    if (run == m_run)
        return;
    // A simulation of the replaced run is of no more use. Other kinds of job on this runner, which
    // the table saves also receive, are left to go on.
    if (m_jobs->isRunning(JobKind::Analysis))
        m_jobs->cancel();
    m_run = std::move(run);
    updateState();
}

// Gives the simulation its own units and leaves out what is switched off. This is the counterpart
// of controls(), which keeps the fields as the user set them.
MonteCarloSettings RobustnessTab::settings() const
{
    MonteCarloSettings s;
    s.runs = m_runs->value();
    s.seed = m_seed->text().toULongLong();
    // The field is in percent and the simulation takes a probability: 10 becomes 0.1.
    s.skipProbability = m_skip->value() / 100;
    s.reorder = m_reorder->isChecked();
    s.resample = m_resample->isChecked();
    s.ruinLevel = m_ruin->value();
    // With the group unticked the challenge stays unset, and fillTables() then leaves out the
    // challenge rows.
    if (m_challenge->isChecked()) {
        ChallengeRules r;
        r.targetPercent = m_target->value();
        r.totalLossPercent = m_totalLoss->value();
        r.dailyLossPercent = m_dailyLoss->value();
        r.minTradingDays = m_minDays->value();
        r.dayLimit = m_dayLimit->value();
        s.challenge = r;
    }
    return s;
}

// A snapshot to be put back later by setControls(). Unlike settings(), it keeps the skip in
// percent, the challenge rules even when the group is unticked, and the split date as raw text, so
// unfinished input survives the round trip.
RobustnessSettings RobustnessTab::controls() const
{
    RobustnessSettings c;
    c.runs = m_runs->value();
    c.seed = m_seed->text().toULongLong();
    c.skipPercent = m_skip->value();
    c.reorder = m_reorder->isChecked();
    c.resample = m_resample->isChecked();
    c.ruinLevel = m_ruin->value();
    c.challenge = m_challenge->isChecked();
    c.rules.targetPercent = m_target->value();
    c.rules.totalLossPercent = m_totalLoss->value();
    c.rules.dailyLossPercent = m_dailyLoss->value();
    c.rules.minTradingDays = m_minDays->value();
    c.rules.dayLimit = m_dayLimit->value();
    c.split = m_split->text();
    return c;
}

// The spin boxes pull a value outside their range to the nearest bound, so 0 runs becomes 1. The
// split text is put back unchecked; start() is where it gets parsed.
void RobustnessTab::setControls(const RobustnessSettings &c)
{
    m_runs->setValue(c.runs);
    m_seed->setText(QString::number(c.seed));
    m_skip->setValue(c.skipPercent);
    m_reorder->setChecked(c.reorder);
    m_resample->setChecked(c.resample);
    m_ruin->setValue(c.ruinLevel);
    m_challenge->setChecked(c.challenge);
    m_target->setValue(c.rules.targetPercent);
    m_totalLoss->setValue(c.rules.totalLossPercent);
    m_dailyLoss->setValue(c.rules.dailyLossPercent);
    m_minDays->setValue(c.rules.minTradingDays);
    m_dayLimit->setValue(c.rules.dayLimit);
    m_split->setText(c.split);
}

QString RobustnessTab::splitText() const
{
    return m_split->text();
}

// Starts a simulation of the current run with the controls as they stand. It does nothing without
// a run that has tests, or while the runner is busy with any job. An unreadable split date stops
// it before the job starts, with the reason in the state line.
void RobustnessTab::start()
{
    if (!m_run || !m_run->tests || m_jobs->isBusy())
        return;
    // The job gets its own share of the run and plain copies of the settings. It must not read the
    // widgets, and the user may change them or the run while it works.
    const std::shared_ptr<const AnalysisInput> run = m_run;
    const MonteCarloSettings s = settings();
    const QString splitText = m_split->text().trimmed();
    const std::optional<QDate> split = splitDate(splitText);
    // An empty field, or one with only spaces, means no split and is accepted. Only text that is
    // there but does not parse as a date is refused.
    if (!splitText.isEmpty() && !split) {
        m_state->setText(
            QStringLiteral("Дата разделения «%1» не читается: нужна дата в виде ГГГГ.ММ.ДД.").arg(splitText));
        // Returns without updateState(), which would at once overwrite the message just set.
        return;
    }
    // The work itself uses the captured copies alone. The tab is touched only in the returned
    // function, the place for changes to widgets and members.
    m_jobs->start(JobKind::Analysis, WorkPhase::Preparing, 0, [this, run, s, split]() -> JobRunner::Effects {
        const MonteCarlo mc(*run->tests, run->limitText, run->depositText);
        auto view = std::make_shared<RobustnessView>();
        view->settings = s;
        view->split = split;
        // The split divides the real replay, not the simulated runs, so it does not depend on the
        // seed or the number of runs.
        if (split)
            view->parts = outOfSample(mc.replay(), *split);
        view->outcome = mc.run(s);
        // The summary is made from the finished runs, so it has to follow the line that fills the
        // outcome.
        view->summary = summarizeMonteCarlo(view->outcome.runs, s);
        return [this, view, run] {
            // If setRun() brought another result meanwhile, this view is dropped. Comparing
            // pointers is sound because the captured run keeps its object alive, so a new run
            // cannot have the same address.
            if (run == m_run) {
                // Set before showView(), whose updateState() would otherwise compare against the
                // older run and call the fresh view outdated.
                m_viewRun = run;
                showView(view);
            }
        };
    });
    updateState();
}

// Ends a simulation and leaves any other job of the runner alone, in step with when updateState()
// enables the button.
void RobustnessTab::cancel()
{
    if (m_jobs->isRunning(JobKind::Analysis))
        m_jobs->cancel();
}

// Derives the buttons and the state line from the runner, the run and the view, keeping no state
// of its own. The cases go from the most pressing down: a busy runner, then no usable run, then no
// view yet, and last the account of the view shown.
void RobustnessTab::updateState()
{
    const bool busy = m_jobs->isBusy();
    m_start->setEnabled(!busy && m_run && m_run->tests);
    // Narrower than busy: during another kind of job the start button is off, and so is this one.
    m_cancel->setEnabled(m_jobs->isRunning(JobKind::Analysis));
    if (busy)
        m_state->setText(QStringLiteral("Прогоны идут…"));
    else if (!m_run || !m_run->tests)
        m_state->setText(QStringLiteral("Нет результата: сформируйте его в главном окне."));
    else if (!m_view)
        m_state->setText(QStringLiteral("Нажмите «Запустить»."));
    else {
        const MonteCarloSummary &s = m_view->summary;
        QString text = QStringLiteral("Прогонов: %1, прервано: %2, зерно %3.")
                           .arg(s.runs)
                           .arg(s.aborted)
                           .arg(m_view->settings.seed);
        // The figures on display still belong to the earlier result, so the notice goes in front
        // of them.
        if (m_viewRun != m_run)
            text = QStringLiteral("Показаны прогоны прошлого результата: нажмите «Запустить». ") + text;
        // One error is enough: a stopped real calculation is reported in preference to a failed
        // split.
        if (m_view->outcome.real.error)
            text += QStringLiteral(" Реальный расчёт остановлен: %1").arg(*m_view->outcome.real.error);
        else if (m_view->split && m_view->parts.error)
            text += QStringLiteral(" Разделение не рассчитано: %1").arg(*m_view->parts.error);
        m_state->setText(text);
    }
}

// Stores the view first, because every fill method below reads m_view and expects it to be set.
// updateState() comes last, so the state line describes the new view.
void RobustnessTab::showView(std::shared_ptr<const RobustnessView> view)
{
    m_view = std::move(view);
    fillFan();
    fillHistogram(m_drawdowns, RunFigure::MaxDrawdownPercent, QStringLiteral("Макс. просадка, %"));
    fillHistogram(m_profits, RunFigure::NetProfit, QStringLiteral("Чистая прибыль, $"));
    fillTables();
    fillParts();
    updateState();
}

// Fills the comparison of the real result before and from the split date. The rows are cleared
// first, so a view without a split leaves the table empty. If the split could not be worked out,
// the headers carry the date but no rows follow, and the reason is in the state line.
void RobustnessTab::fillParts()
{
    m_parts->setRowCount(0);
    if (!m_view->split)
        return;
    const QString date = dateText(*m_view->split);
    m_parts->setHorizontalHeaderLabels(
        {QStringLiteral("Показатель"), QStringLiteral("До %1").arg(date), QStringLiteral("С %1").arg(date)});
    const OutOfSample &o = m_view->parts;
    if (o.error)
        return;
    const auto add = [this](const QString &caption, const QString &tip, const QString &before, const QString &after) {
        const int row = m_parts->rowCount();
        m_parts->insertRow(row);
        auto *name = new QTableWidgetItem(caption);
        name->setToolTip(tip);
        m_parts->setItem(row, 0, name);
        m_parts->setItem(row, 1, new QTableWidgetItem(before));
        m_parts->setItem(row, 2, new QTableWidgetItem(after));
    };
    add(QStringLiteral("Принятых сделок"), QStringLiteral("Строки таблицы сделок, попавшие в часть."),
        countText(o.before.deals), countText(o.after.deals));
    add(QStringLiteral("Закрытых сделок"), QStringLiteral("Принятые закрывающие сделки части."),
        countText(o.before.figures.closes), countText(o.after.figures.closes));
    // These rows come from the same list of figures as the levels table, so a figure added there
    // appears in both.
    for (const RunFigureInfo &info : runFigureTable())
        add(QString::fromUtf8(info.caption), QString::fromUtf8(info.description),
            valueText(info.kind, o.before.figures[info.figure]), valueText(info.kind, o.after.figures[info.figure]));
    add(QStringLiteral("Фактор прибыли"), QStringLiteral("Прибыль / |убыток| закрытий части; без убытка нет значения."),
        valueText(ValueKind::Ratio, o.before.profitFactor), valueText(ValueKind::Ratio, o.after.profitFactor));
}

// Draws the percentile bands, the median and the real balance over a common axis. Trades are shown
// as a share of the whole, from 0 to 100 percent.
void RobustnessTab::fillFan()
{
    m_fan->clearGraphs();
    const MonteCarloSummary &s = m_view->summary;
    const MonteCarloOutcome &o = m_view->outcome;
    const int points = o.pathPoints;
    // One more than the number of points, since both ends are included. With 1000 points there are
    // 1001 places, and place 250 lies at 25 percent.
    QVector<double> x(points + 1);
    for (int k = 0; k <= points; ++k)
        x[k] = 100.0 * k / points;
    const auto line = [&](const std::vector<double> &values, QPen pen, const QString &name) {
        QCPGraph *g = m_fan->addGraph();
        g->setName(name);
        g->setPen(pen);
        QVector<double> y(values.begin(), values.end());
        // The values are cut to the length of the axis so that there are no more of them than
        // keys. The last argument tells QCustomPlot that the keys are already in ascending order
        // and need no sorting.
        g->setData(x, y.mid(0, x.size()), true);
        return g;
    };
    // Without runs there are no bands to draw. The fan is ordered from low to high: index 0 is 5
    // percent, 1 is 25, 2 the median, 3 is 75 and 4 is 95.
    if (s.runs > 0) {
        const QColor outer(150, 190, 235), inner(80, 140, 215);
        QCPGraph *p5 = line(s.fan[0], QPen(outer), QStringLiteral("5 %"));
        QCPGraph *p95 = line(s.fan[4], QPen(outer), QStringLiteral("5–95 %"));
        p95->setBrush(QColor(outer.red(), outer.green(), outer.blue(), 110));
        // The band is the upper curve filled down to the lower one, so the lower graph must be
        // added first. It then leaves the legend, where the upper graph's name stands for the
        // whole band.
        p95->setChannelFillGraph(p5);
        p5->removeFromLegend();
        // Added after the outer band so that it is painted over it; the median and the real
        // balance follow for the same reason.
        QCPGraph *p25 = line(s.fan[1], QPen(inner), QStringLiteral("25 %"));
        QCPGraph *p75 = line(s.fan[3], QPen(inner), QStringLiteral("25–75 %"));
        p75->setBrush(QColor(inner.red(), inner.green(), inner.blue(), 120));
        p75->setChannelFillGraph(p25);
        p25->removeFromLegend();
        line(s.fan[2], QPen(QColor(20, 60, 160), 2), QStringLiteral("Медиана"));
    }
    // A real calculation that stopped with an error gets no line, while the simulated bands are
    // still drawn.
    if (!o.real.error && !o.real.path.empty()) {
        std::vector<double> real(o.real.path.begin(), o.real.path.end());
        line(real, QPen(Qt::black, 2), QStringLiteral("Реальный баланс"));
    }
    m_fan->xAxis->setLabel(QStringLiteral("Закрытые сделки, %"));
    m_fan->yAxis->setLabel(QStringLiteral("Баланс, $"));
    m_fan->legend->setVisible(true);
    m_fan->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignLeft | Qt::AlignTop);
    // Comes after all graphs are added, as it fits the axes to the data present at that moment.
    m_fan->rescaleAxes();
    m_fan->replot();
}

// Shows how often each value of one figure occurred among the runs, with the real result as a red
// line. The bars are plottables and the line is an item, so both kinds are cleared before
// redrawing.
void RobustnessTab::fillHistogram(QCustomPlot *plot, RunFigure figure, const QString &axis)
{
    plot->clearPlottables();
    plot->clearItems();
    std::vector<double> values;
    // Aborted runs and runs that have no value for this figure are not counted, so the bars may
    // add up to less than the number of runs.
    for (const MonteCarloRun &r : m_view->outcome.runs)
        if (!r.error && r[figure])
            values.push_back(*r[figure]);
    const std::optional<double> real = m_view->outcome.real[figure];
    plot->xAxis->setLabel(axis);
    plot->yAxis->setLabel(QStringLiteral("Прогонов"));
    if (!values.empty()) {
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        const int bins = 40;
        // Values from 0 to 80 give 40 bins of width 2, with centres at 1, 3 and so on to 79. When
        // all values are equal the width would be 0 and the division below would fail, so 1 is
        // used.
        const double width = *hi > *lo ? (*hi - *lo) / bins : 1;
        QVector<double> keys(bins), counts(bins, 0);
        for (int b = 0; b < bins; ++b)
            keys[b] = *lo + width * (b + 0.5);
        // The largest value falls just past the end: 80 / 2 gives bin 40, which the clamp puts
        // into the last one, 39.
        for (double v : values)
            counts[std::clamp(int((v - *lo) / width), 0, bins - 1)] += 1;
        auto *bars = new QCPBars(plot->xAxis, plot->yAxis);
        bars->setWidth(width);
        bars->setPen(QPen(QColor(40, 90, 170)));
        bars->setBrush(QColor(80, 140, 215, 170));
        bars->setData(keys, counts, true);
        plot->rescaleAxes();
        // Leaves one bin of room on each side and widens the axis when the real value lies outside
        // the simulated ones. With a width of 2 and a real value of 100, the axis reaches at least
        // 102, so the red line stays in view.
        double lower = plot->xAxis->range().lower - width, upper = plot->xAxis->range().upper + width;
        if (real) {
            lower = std::min(lower, *real - width);
            upper = std::max(upper, *real + width);
        }
        plot->xAxis->setRange(lower, upper);
        // A tenth of headroom: a tallest bar of 200 gives an axis up to 220.
        plot->yAxis->setRange(0, *std::max_element(counts.begin(), counts.end()) * 1.1);
    }
    if (real) {
        // A straight line has no ends, so the two points only fix its place and direction. Sharing
        // the same x makes it vertical over the full height, whatever the range of the y axis.
        auto *mark = new QCPItemStraightLine(plot);
        mark->setPen(QPen(Qt::red, 2));
        mark->point1->setCoords(*real, 0);
        mark->point2->setCoords(*real, 1);
    }
    plot->replot();
}

// Rebuilds the levels table and the probabilities table from the stored view. Both start from zero
// rows, because the number of probability rows depends on whether the challenge was on.
void RobustnessTab::fillTables()
{
    const MonteCarloSummary &s = m_view->summary;
    const MonteCarloRun &real = m_view->outcome.real;
    m_levels->setRowCount(0);
    for (const RunFigureInfo &info : runFigureTable()) {
        const int row = m_levels->rowCount();
        m_levels->insertRow(row);
        auto *name = new QTableWidgetItem(QString::fromUtf8(info.caption));
        name->setToolTip(QString::fromUtf8(info.description));
        m_levels->setItem(row, 0, name);
        const FigureLevels &l = s.figures[std::size_t(info.figure)];
        const ValueKind kind = info.kind;
        // The counter moves on with each cell, so the order of these lines has to match the header
        // made in the constructor.
        int column = 1;
        for (const auto &v : l.levels)
            m_levels->setItem(row, column++, new QTableWidgetItem(valueText(kind, v)));
        // The mean is formatted by its own kind, which need not be that of the figure itself.
        m_levels->setItem(row, column++, new QTableWidgetItem(valueText(info.meanKind(), l.mean)));
        m_levels->setItem(row, column++, new QTableWidgetItem(valueText(kind, l.worst)));
        m_levels->setItem(row, column++, new QTableWidgetItem(valueText(kind, l.best)));
        m_levels->setItem(row, column++, new QTableWidgetItem(valueText(kind, real[info.figure])));
    }

    m_odds->setRowCount(0);
    const auto add = [this](const QString &caption, const QString &value, const QString &tip) {
        const int row = m_odds->rowCount();
        m_odds->insertRow(row);
        auto *name = new QTableWidgetItem(caption);
        name->setToolTip(tip);
        m_odds->setItem(row, 0, name);
        m_odds->setItem(row, 1, new QTableWidgetItem(value));
    };
    // With no runs counted there is no share to give, so a dash stands in for a probability.
    add(QStringLiteral("Вероятность разорения"), s.runs ? shareText(s.ruinProbability) : QStringLiteral("—"),
        QStringLiteral("Доля прогонов, чей баланс хоть раз опустился до уровня разорения или ниже."));
    // Decided by the settings the view was made with, not by the tick box as it stands now.
    if (s.challenge) {
        const ChallengeOdds &c = *s.challenge;
        const QString share = QStringLiteral("Доля прогонов с таким исходом.");
        add(QStringLiteral("Челлендж пройден"), shareText(c.passed), share);
        add(QStringLiteral("Провален: общий убыток"), shareText(c.failedTotalLoss), share);
        add(QStringLiteral("Провален: дневной убыток"), shareText(c.failedDailyLoss), share);
        add(QStringLiteral("Провален: срок в днях"), shareText(c.failedDayLimit), share);
        add(QStringLiteral("Цель не достигнута"), shareText(c.notReached), share);
        add(QStringLiteral("Медиана дней до прохождения"), valueText(ValueKind::Ratio, c.medianDaysToPass),
            QStringLiteral("Медиана календарного дня прохождения среди прошедших прогонов; день 1 — дата первой "
                           "сделки."));
        // Puts the text together in parts: the outcome, then the rule that decided it if there was
        // one, then the day if it is above 0. The row shows a dash instead when the real
        // calculation ended in an error.
        QString outcome = QString::fromUtf8(challengeOutcomeText(real.challenge.outcome));
        if (real.challenge.rule != ChallengeRule::None)
            outcome += QStringLiteral(": ") + QString::fromUtf8(challengeRuleText(real.challenge.rule));
        if (real.challenge.day > 0)
            outcome += QStringLiteral(", день %1").arg(real.challenge.day);
        add(QStringLiteral("Реальный результат"), real.error ? QStringLiteral("—") : outcome,
            QStringLiteral("Исход челленджа на реальном балансе: правило, которое провалило, и день."));
    }
}

// Before the first view this has the header and no rows, as the tables are filled only by
// showView().
CsvTable RobustnessTab::levelTable() const
{
    return tableOf(m_levels);
}

CsvTable RobustnessTab::challengeTable() const
{
    return tableOf(m_odds);
}

// Has no rows when the view has no split date or the split failed.
CsvTable RobustnessTab::splitTable() const
{
    return tableOf(m_parts);
}

} // namespace qv
