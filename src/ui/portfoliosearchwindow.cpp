/*
 * Searches the ticked tests for the best portfolio combinations and lists them in a sortable
 * table, from which one can be applied or the whole table saved. refresh() copies the host's
 * ticked tests into m_slots, startSearch() checks the inputs and gives a job its own copies, and
 * the function the job returns stores the outcome through showOutcome(). The model borrows
 * m_results and a proxy sorts it, so a selected row must be mapped back before it indexes the
 * results. The host's generation number is kept with the results, and applying requires it to be
 * unchanged.
 */
#include "portfoliosearchwindow.h"

#include "analysis/outofsample.h"
#include "errorpresenter.h"
#include "gradientbackground.h"
#include "icons.h"
#include "jobrunner.h"
#include "output/csvwriter.h"
#include "output/numberformat.h"
#include "search/searchcolumns.h"
#include "tableexport.h"

#include <QAbstractTableModel>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTableView>
#include <limits>

namespace qv {

namespace {

// The rankings in the order the combo box lists them.
const std::pair<SearchRanking, const char *> kRankings[] = {
    {SearchRanking::RecoveryFactor, "Фактор восстановления"}, {SearchRanking::NetProfit, "Чистая прибыль"},
    {SearchRanking::Drawdown, "Просадка % (меньше лучше)"},   {SearchRanking::FinalBalance, "Итоговый баланс"},
    {SearchRanking::ProfitFactor, "Профит-фактор"},
};

// The table: the rank, the tests, the core's figures of a combination, the error, then the
// figures of the part from the split date on that the window shows, in the order of the
// figures before.
constexpr int RankColumn = 0;
constexpr int TestsColumn = 1;
// Figure f of searchColumns() stands in column FirstFigureColumn + f; the header code and
// errorColumn() rely on this offset.
constexpr int FirstFigureColumn = 2;

// One column's description. The pointers are borrowed: figure is set only for the kind Figure and
// after only for After, so code must look at the kind or test for null before using them.
struct TableColumn {
    enum Kind { Rank, Tests, Figure, Error, After } kind;
    const SearchColumn *figure = nullptr;
    const SearchAfterColumn *after = nullptr;
};

const std::vector<TableColumn> &tableColumns()
{
    // Built once, on the first call. Figures without a shown counterpart are skipped in the second
    // loop, so the After columns can be fewer than the figures and must not be addressed by a
    // figure's index.
    static const std::vector<TableColumn> columns = [] {
        std::vector<TableColumn> c{{TableColumn::Rank}, {TableColumn::Tests}};
        for (const SearchColumn &f : searchColumns())
            c.push_back({TableColumn::Figure, &f});
        c.push_back({TableColumn::Error});
        for (std::size_t f = 0; f < searchColumns().size(); ++f)
            if (const SearchAfterColumn *after = shownAfterColumn(f))
                c.push_back({TableColumn::After, nullptr, after});
        return c;
    }();
    return columns;
}

int columnCount()
{
    return int(tableColumns().size());
}
// The error column follows the last figure. With ten figures, for example, they take columns 2 to
// 11, the error column is 12 and the After columns start at 13.
int errorColumn()
{
    return FirstFigureColumn + int(searchColumns().size());
}
int firstAfterColumn()
{
    return errorColumn() + 1;
}

// Does no range check: the column must lie between 0 and columnCount() - 1.
const TableColumn &tableColumn(int column)
{
    return tableColumns()[std::size_t(column)];
}

// Higher is better in these columns: a first click sorts them from the highest.
bool higherIsBetter(int column)
{
    // The rank, tests and error columns have neither pointer, so they give false and sort
    // ascending first.
    const TableColumn &c = tableColumn(column);
    return c.figure ? c.figure->higherIsBetter : c.after ? c.after->higherIsBetter : false;
}

QString caption(int column)
{
    const TableColumn &c = tableColumn(column);
    switch (c.kind) {
    case TableColumn::Rank:
        return QStringLiteral("№");
    case TableColumn::Tests:
        return QStringLiteral("Тесты");
    case TableColumn::Error:
        return QStringLiteral("Ошибка");
    case TableColumn::Figure:
        return QString::fromUtf8(c.figure->caption);
    // After leaves the switch for the return below it, where c.after is set because the other
    // kinds have already returned.
    case TableColumn::After:
        break;
    }
    return QString::fromUtf8(c.after->caption);
}

QString toolTip(int column)
{
    const TableColumn &c = tableColumn(column);
    switch (c.kind) {
    case TableColumn::Rank:
        return QStringLiteral("Место сочетания в ранжировании");
    case TableColumn::Tests:
        return QStringLiteral("Номера тестов сочетания (как в списке тестов)");
    case TableColumn::Error:
        return QStringLiteral("Ошибка, на которой остановился расчёт сочетания");
    case TableColumn::Figure:
        return QString::fromUtf8(c.figure->toolTip);
    case TableColumn::After:
        break;
    }
    return QString::fromUtf8(c.after->toolTip);
}

} // namespace

// One row per combination; the sort role holds numbers so columns sort by value.
class SearchResultModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Takes a borrowed pointer, so the vector must outlive its use here. The window passes the
    // same address after each search; it is the reset that makes the proxy and the view drop rows
    // of the former contents.
    void setResults(const std::vector<CombinationResult> *results)
    {
        beginResetModel();
        m_results = results;
        endResetModel();
    }

    // Gives no rows before the first results arrive, and none below a valid parent, since a table
    // has no child items.
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() || !m_results ? 0 : int(m_results->size());
    }
    // The qv:: reaches the free function, which this method's name would otherwise hide.
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : qv::columnCount(); }

    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Horizontal && section >= 0 && section < qv::columnCount()) {
            if (role == Qt::DisplayRole)
                return caption(section);
            if (role == Qt::ToolTipRole)
                return toolTip(section);
            // The header view asks for this role when a section is first clicked, so figures where
            // more is better start from the highest.
            if (role == Qt::InitialSortOrderRole)
                return int(higherIsBetter(section) ? Qt::DescendingOrder : Qt::AscendingOrder);
        }
        return QAbstractTableModel::headerData(section, o, role);
    }

    // Answers for a source row, whose number is the combination's place in the ranking counted
    // from 0. The sort role returns raw values and the display role the formatted text of the same
    // value.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || !m_results)
            return {};
        const CombinationResult &r = (*m_results)[std::size_t(index.row())];
        const TableColumn &column = tableColumn(index.column());
        const std::optional<double> v = value(r, column, index.row());
        if (role == Qt::UserRole) {
            // Sorting by the tests column gives the ranking order, not an alphabetical order of
            // the number lists.
            if (column.kind == TableColumn::Tests)
                return index.row();
            if (column.kind == TableColumn::Error)
                return r.error.value_or(QString());
            // A missing figure sorts after every value, best-first or not.
            const double missing = std::numeric_limits<double>::infinity();
            // A column where higher is better starts descending, so -infinity comes last; the
            // others start ascending, so +infinity does. With 5, 3 and a missing figure, the first
            // click on a higher-is-better column gives 5, 3, missing.
            return v ? *v : higherIsBetter(index.column()) ? -missing : missing;
        }
        if (role == Qt::TextAlignmentRole)
            return column.kind == TableColumn::Tests || column.kind == TableColumn::Error
                ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                : QVariant(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole)
            return {};
        return text(r, column, v);
    }

    // Tests are stored as indices from 0 and shown counted from 1, as in the main list: {0, 4}
    // becomes "1, 5".
    static QString testsText(const CombinationResult &r)
    {
        QStringList n;
        for (std::int32_t s : r.tests)
            n << QString::number(s + 1);
        return n.join(QStringLiteral(", "));
    }

private:
    // Returns the number behind a cell, or nothing for the text columns, for a figure that has no
    // value and for an After column of a combination without that part.
    static std::optional<double> value(const CombinationResult &r, const TableColumn &column, int row)
    {
        switch (column.kind) {
        case TableColumn::Rank:
            // Comes from the source row, so a combination keeps its rank however the table is
            // sorted.
            return row + 1;
        case TableColumn::Figure:
            return column.figure->value(r);
        case TableColumn::After:
            return r.after ? column.after->value(*r.after) : std::nullopt;
        case TableColumn::Tests:
        case TableColumn::Error:
            break;
        }
        return std::nullopt;
    }

    static QString text(const CombinationResult &r, const TableColumn &column, const std::optional<double> &v)
    {
        switch (column.kind) {
        case TableColumn::Tests:
            return testsText(r);
        case TableColumn::Error:
            return r.error.value_or(QString());
        case TableColumn::Rank:
        case TableColumn::Figure:
        case TableColumn::After:
            break;
        }
        // A missing number gives an empty cell; the infinities that stand for it in sorting are
        // not displayed.
        if (!v)
            return QString();
        // The rank has neither pointer and falls through to the count form, a whole number.
        const FigureForm form = column.figure ? column.figure->form
            : column.after                    ? column.after->form
                                              : FigureForm::Count;
        return form == FigureForm::Count ? countText(*v) : labelFigureText((long double)*v);
    }

    // Borrowed from the window, which owns the vector; null until the first successful search.
    const std::vector<CombinationResult> *m_results = nullptr;
};

// Creates the controls at fixed places for a 760 by 560 window, then the models, the jobs and the
// connections. resizeEvent() repeats the table's and lower buttons' geometry relative to the
// window's size, so the numbers in both must agree.
PortfolioSearchWindow::PortfolioSearchWindow(Host host, QWidget *parent) : QWidget(parent), m_host(std::move(host))
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("Подбор портфеля"));
    setWindowIcon(applicationIcon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    // Resizable from its first size; the window lives for the run, so its size is kept.
    setMinimumSize(760, 560);
    resize(760, 560);
    QFont windowFont(QStringLiteral("MS Sans Serif"));
    windowFont.setPixelSize(11);
    setFont(windowFont);

    auto *background = new GradientBackground(this);
    m_background = background;
    background->setObjectName(QStringLiteral("RzBackground1"));
    background->setMode(GradientBackground::Mode::EdgesToMiddle);
    background->setGeometry(0, 0, 760, 560);

    // Starts from the label's inherited font, so the window font has to be set before. The size is
    // adjusted last because it depends on the text and the weight.
    const auto label = [this](const char *name, const char *text, int x, int y, bool bold = true) {
        auto *l = new QLabel(QString::fromUtf8(text), this);
        l->setObjectName(QString::fromLatin1(name));
        QFont f = l->font();
        f.setBold(bold);
        l->setFont(f);
        l->move(x, y);
        l->adjustSize();
        return l;
    };
    const auto button = [this](const char *name, const char *text, QRect geometry) {
        auto *b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(geometry);
        return b;
    };

    label("LabelSize", "Размер портфеля:", 8, 10);
    label("LabelFrom", "от", 8, 33, false);
    m_from = new QSpinBox(this);
    m_from->setObjectName(QStringLiteral("SpinSizeFrom"));
    m_from->setGeometry(28, 29, 50, 21);
    label("LabelTo", "до", 88, 33, false);
    m_to = new QSpinBox(this);
    m_to->setObjectName(QStringLiteral("SpinSizeTo"));
    m_to->setGeometry(108, 29, 50, 21);
    // The two boxes push each other, which keeps "from" at or below "to". Raising "from" to 4
    // while "to" is 3 sets "to" to 4; the other handler then finds 4 > 4 false and the exchange
    // ends.
    connect(m_from, &QSpinBox::valueChanged, this, [this](int v) {
        if (m_to->value() < v)
            m_to->setValue(v);
    });
    connect(m_to, &QSpinBox::valueChanged, this, [this](int v) {
        if (m_from->value() > v)
            m_from->setValue(v);
    });

    label("LabelRank", "Сортировка:", 8, 60);
    m_rank = new QComboBox(this);
    m_rank->setObjectName(QStringLiteral("ComboRank"));
    m_rank->setGeometry(8, 78, 184, 22);
    // Each item carries its ranking as data, and that is what the search reads back, so captions
    // and order can change without touching it.
    for (const auto &[ranking, caption] : kRankings)
        m_rank->addItem(QString::fromUtf8(caption), int(ranking));

    label("LabelRequired", "Обязательные тесты:", 8, 108);
    // Row i of this list stands for m_slots[i]; refresh() rebuilds both together.
    m_required = new QListWidget(this);
    m_required->setObjectName(QStringLiteral("ListRequired"));
    m_required->setGeometry(8, 126, 184, 256);
    m_required->setUniformItemSizes(true);

    const QString splitHint = QStringLiteral(
        "Необязательно. С датой сочетания ранжируются по сделкам позиций, открытых до неё, а столбцы "
        "«После: …» показывают позиции, открытые с неё; у каждой части свой путь баланса от виртуального "
        "депозита.");
    label("LabelSplit", "Проверка с даты:", 8, 392)->setToolTip(splitHint);
    // Left empty, it means a search without a split date.
    m_split = new QLineEdit(this);
    m_split->setObjectName(QStringLiteral("EditSplit"));
    m_split->setGeometry(108, 388, 84, 21);
    m_split->setPlaceholderText(QStringLiteral("ГГГГ.ММ.ДД"));
    m_split->setToolTip(splitHint);

    m_find = button("ButtonFind", "Найти", QRect(8, 434, 90, 27));
    m_cancel = button("ButtonCancel", "Отмена", QRect(102, 434, 90, 27));
    m_cancel->setEnabled(false);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ProgressSearch"));
    m_progress->setGeometry(8, 467, 184, 18);
    // The bar counts thousandths, whatever the job's own total is.
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("LabelStatus"));
    m_status->setGeometry(8, 490, 184, 64);
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    label("LabelResults", "Лучшие сочетания:", 200, 10);
    m_model = new SearchResultModel(this);
    m_sorted = new QSortFilterProxyModel(this);
    m_sorted->setSourceModel(m_model);
    // Sorts by the numbers of the sort role. Sorting by the displayed text would put "10" before
    // "9".
    m_sorted->setSortRole(Qt::UserRole);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("TableResults"));
    m_table->setGeometry(200, 29, 552, 492);
    m_table->setModel(m_sorted);
    m_table->setSortingEnabled(true);
    m_table->sortByColumn(RankColumn, Qt::AscendingOrder);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(17);
    m_table->horizontalHeader()->setDefaultSectionSize(84);
    m_table->setColumnWidth(RankColumn, 40);
    m_table->setColumnWidth(TestsColumn, 110);
    // Headers whole: a column is never narrower than its caption.
    for (int c = FirstFigureColumn; c < columnCount(); ++c)
        m_table->setColumnWidth(c, std::max(84, m_table->horizontalHeader()->sectionSizeHint(c)));
    // The After columns stay hidden until a search with a split date succeeds.
    showSplitColumns(false);

    m_save = button("ButtonSave", "Сохранить таблицу…", QRect(200, 527, 160, 27));
    m_apply = button("ButtonApply", "Применить", QRect(592, 527, 160, 27));
    m_save->setEnabled(false);
    m_apply->setEnabled(false);

    m_jobs = std::make_unique<JobRunner>();
    connect(m_jobs.get(), &JobRunner::jobStarted, this, &PortfolioSearchWindow::commandsChanged);
    connect(m_jobs.get(), &JobRunner::jobFinished, this, &PortfolioSearchWindow::commandsChanged);
    connect(m_jobs.get(), &JobRunner::progressed, this, [this](const QString &, qint64 done, qint64 total) {
        // For example, 250 of 2000 gives 125 thousandths. A total of 0, not yet known, leaves the
        // bar empty instead of dividing by zero.
        m_progress->setValue(total > 0 ? int(done * 1000 / total) : 0);
    });
    // The view gets its selection model for m_sorted in setModel(), so this connection has to come
    // after that call.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PortfolioSearchWindow::commandsChanged);

    connect(m_find, &QPushButton::clicked, this, &PortfolioSearchWindow::startSearch);
    connect(m_cancel, &QPushButton::clicked, this, &PortfolioSearchWindow::cancelSearch);
    connect(m_apply, &QPushButton::clicked, this, &PortfolioSearchWindow::applySelected);
    connect(m_save, &QPushButton::clicked, this, &PortfolioSearchWindow::saveTable);
    // The clicked index is dropped: applySelected() reads the selection itself and makes the same
    // checks as for the button.
    connect(m_table, &QTableView::doubleClicked, this, [this] { applySelected(); });
}

void PortfolioSearchWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A resize event may arrive before the constructor has made the table.
    if (!m_table)
        return;
    // The left column keeps its place; the table and its buttons take what the window gains.
    m_background->setGeometry(rect());
    // At the first size, 760 by 560, this gives 552 by 492, the same as in the constructor.
    m_table->setGeometry(200, 29, width() - 208, height() - 68);
    m_save->move(200, height() - 33);
    m_apply->move(width() - 168, height() - 33);
}

// Changes only the visual order of the header. Logical column numbers stay, so the model, the
// hidden columns and saveTable() are not affected.
void PortfolioSearchWindow::showRankingColumn(SearchRanking ranking)
{
    // The figure it ranks by right after the tests, where no scrolling hides it.
    QHeaderView *header = m_table->horizontalHeader();
    // First undoes the move of an earlier search. Going from left to right, each column is put at
    // its own number, and the places before it are already settled.
    for (int c = FirstFigureColumn; c < columnCount(); ++c)
        header->moveSection(header->visualIndex(c), c);
    // A figure with index 3 has logical column 5; it moves to visual place 2, and columns 2 to 4
    // shift one to the right.
    header->moveSection(header->visualIndex(FirstFigureColumn + int(rankingColumn(ranking))), FirstFigureColumn);
}

PortfolioSearchWindow::~PortfolioSearchWindow()
{
    // The jobs go first, while the members their signals and returned functions use still exist.
    m_jobs.reset();
    // The table's models go after this object's members: their last signals must not reach
    // the host.
    m_table->selectionModel()->disconnect(this);
    // With the function cleared, a late commandsChanged() does nothing.
    m_host.updateCommands = nullptr;
}

bool PortfolioSearchWindow::isSearching() const
{
    return m_jobs->isRunning(JobKind::Search);
}

// Gathers the state on which the commands depend. The ticked count is that of the last refresh(),
// not the host's current ticks.
PortfolioSearchWindow::Facts PortfolioSearchWindow::facts() const
{
    Facts f;
    f.searching = isSearching();
    f.saving = m_jobs->isRunning(JobKind::SaveTable);
    f.ticked = int(m_slots.size());
    f.resultsShown = m_resultsShown;
    // Without a generation function the results count as belonging to other tests.
    f.resultsOfTheseTests = m_host.generation && m_host.generation() == m_resultGeneration;
    f.anyResult = !m_results.empty();
    f.rowSelected = m_table->selectionModel()->hasSelection();
    return f;
}

// Sets the enabled states from outside. That of the apply button is more than looks:
// applySelected() reads it as leave to go on.
void PortfolioSearchWindow::setCommands(const Commands &c)
{
    m_find->setEnabled(c.find);
    m_cancel->setEnabled(c.cancel);
    // The casts give the list one common element type, without which the loop does not compile.
    for (QWidget *w : {static_cast<QWidget *>(m_from), static_cast<QWidget *>(m_to), static_cast<QWidget *>(m_rank),
                       static_cast<QWidget *>(m_required), static_cast<QWidget *>(m_split)})
        w->setEnabled(c.parameters);
    m_apply->setEnabled(c.apply);
    m_save->setEnabled(c.save);
}

// Only tells the host that something changed; the new enabled states come back through
// setCommands().
void PortfolioSearchWindow::commandsChanged()
{
    if (m_host.updateCommands)
        m_host.updateCommands();
}

void PortfolioSearchWindow::setStatus(const QString &text)
{
    m_status->setText(text);
}

// Refills the list of tests and the size limits from the host's ticks. While a search runs it does
// nothing, so the list and m_slots stay those the search was started with.
void PortfolioSearchWindow::refresh()
{
    if (isSearching())
        return;
    const TestSet &tests = m_host.tests();
    const std::vector<bool> ticks = m_host.ticks();
    std::vector<int> ticked;
    // Bounded by both counts, so a tick list shorter than the test set reads as unticked for the
    // rest.
    for (int k = 0; k < tests.count() && std::size_t(k) < ticks.size(); ++k)
        if (ticks[std::size_t(k)])
            ticked.push_back(k);
    // Ticks of required tests survive a refresh when the tests are the same.
    std::vector<int> wasRequired;
    // Must run before m_slots is replaced and the list cleared: the rows still refer to the old
    // slots.
    for (int i = 0; i < m_required->count(); ++i)
        if (m_required->item(i)->checkState() == Qt::Checked)
            wasRequired.push_back(m_slots[std::size_t(i)]);
    // True only when results are shown and the host's generation has not moved since. The same
    // slot number then means the same test, so keeping marks by slot is valid.
    const bool sameTests = m_resultsShown && m_host.generation() == m_resultGeneration;
    m_slots = ticked;
    m_required->clear();
    for (int k : ticked) {
        auto *item = new QListWidgetItem(TestSet::checkListCaption(k, tests.fileName(k)), m_required);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        const bool keep = sameTests && std::find(wasRequired.begin(), wasRequired.end(), k) != wasRequired.end();
        item->setCheckState(keep ? Qt::Checked : Qt::Unchecked);
    }
    const int n = int(ticked.size());
    // Read before setRange(), which would clamp the values to the new limits.
    const int from = m_from->value();
    const int to = m_to->value();
    // The upper limit is at least 1, so the range stays valid with no test ticked.
    m_from->setRange(1, std::max(1, n));
    m_to->setRange(1, std::max(1, n));
    // A value of 0 is the box's initial one, possible only before the first setRange(). The
    // default is one size, five or as many as are ticked: 12 tests give 5 to 5, 3 tests give 3 to
    // 3.
    if (to == 0 || !sameTests) {
        m_to->setValue(std::min(5, std::max(1, n)));
        m_from->setValue(m_to->value());
    } else {
        m_from->setValue(std::min(from, n));
        m_to->setValue(std::min(to, n));
    }
    // When results are shown and still belong to these tests, no branch applies and the search's
    // own status stays.
    if (n < 2)
        setStatus(n == 0 ? QStringLiteral("Нет отмеченных тестов: отметьте в списке главного окна хотя бы два.")
                         : QStringLiteral("Отмечен один тест: для подбора портфеля нужны хотя бы два."));
    else if (m_resultsShown && !sameTests)
        setStatus(QStringLiteral("Набор тестов изменился после поиска: эти результаты применить нельзя."));
    else if (!m_resultsShown)
        setStatus(QStringLiteral("Отмечено тестов: %1.").arg(n));
    commandsChanged();
}

// Checks everything that can be checked at once, then starts the job. Each early return leaves
// earlier results in place and says why in the status line, except when another job is running.
void PortfolioSearchWindow::startSearch()
{
    if (m_jobs->isBusy())
        return;
    // refresh() writes the status for too few tests.
    if (m_slots.size() < 2) {
        refresh();
        return;
    }
    SearchRequest request;
    request.minSize = m_from->value();
    request.maxSize = m_to->value();
    request.ranking = SearchRanking(m_rank->currentData().toInt());
    request.top = kShown;
    for (int i = 0; i < m_required->count(); ++i)
        if (m_required->item(i)->checkState() == Qt::Checked)
            request.required.push_back(m_slots[std::size_t(i)]);
    // Refused here, before a job starts, so that the user gets the reason at once.
    if (const auto problem = searchRequestProblem(request, m_slots)) {
        setStatus(requestProblemText(*problem));
        return;
    }
    const QString splitText = m_split->text().trimmed();
    // Empty text means no split; text that does not parse stops the search rather than being
    // ignored.
    const std::optional<QDate> split = splitText.isEmpty() ? std::nullopt : splitDate(splitText);
    if (!splitText.isEmpty() && !split) {
        setStatus(QStringLiteral("Дата «%1» не читается: нужна дата ГГГГ.ММ.ДД.").arg(splitText));
        return;
    }
    // A copy, so the search never reads what the main window may change meanwhile; the
    // reports' texts are shared, only their line tables are copied.
    TestSet tests = m_host.tests();
    const std::vector<bool> ticks = m_host.ticks();
    // The ticks may have changed since the window was filled.
    std::vector<int> ticked;
    for (int k = 0; k < tests.count(); ++k) {
        tests.setTicked(k, std::size_t(k) < ticks.size() && ticks[std::size_t(k)]);
        if (tests.ticked(k))
            ticked.push_back(k);
    }
    // The required tests were chosen from the old list, so the search does not go on with new
    // ticks. The status is set after refresh(), which may write its own.
    if (ticked != m_slots) {
        refresh();
        setStatus(QStringLiteral("Отметки тестов изменились: список обновлён, нажмите «Найти» ещё раз."));
        return;
    }

    // Read together with the copied tests, before the job starts, so the results are later
    // compared with the state they were computed from.
    const std::uint64_t generation = m_host.generation();
    const QString limit = m_host.limitText();
    const QString deposit = m_host.depositText();
    m_progress->setValue(0);
    setStatus(QStringLiteral("Идёт поиск…"));
    m_jobs->start(JobKind::Search, WorkPhase::Preparing, 0,
                  [this, tests = std::move(tests), request, limit, deposit, split, generation]() -> JobRunner::Effects {
                      const PortfolioSearch search(tests, limit, deposit, split);
                      auto outcome = std::make_shared<SearchOutcome>();
                      std::optional<QString> failure;
                      // Without deals the search is not run, and the outcome stays empty beside
                      // the failure text.
                      if (search.dealCount() == 0) {
                          failure = QStringLiteral("В отмеченных тестах нет сделок: подбирать нечего.");
                      } else {
                          *outcome = search.run(request);
                      }
                      return [this, outcome, failure, generation, limit, deposit, split] {
                          if (!failure) {
                              // Stored only on success, together with the results in
                              // showOutcome(). After a failure the earlier results keep their own
                              // generation, limit and deposit.
                              m_resultGeneration = generation;
                              m_limit = limit;
                              m_deposit = deposit;
                              showSplitColumns(split.has_value());
                          }
                          showOutcome(*outcome, failure);
                      };
                  });
}

// Turns a refused request into the text for the status line. Bad sizes leave the switch for the
// general text at its end.
QString PortfolioSearchWindow::requestProblemText(const SearchRequestProblem &p)
{
    using Kind = SearchRequestProblem::Kind;
    switch (p.kind) {
    case Kind::Sizes:
        break;
    case Kind::TooFewTicked:
        return QStringLiteral("Для портфеля из %1 тестов нужно столько же отмеченных, отмечено %2.")
            .arg(p.size)
            .arg(p.ticked);
    case Kind::RequiredNotTicked:
        return QStringLiteral("Обязательный тест %1 не отмечен в списке главного окна.").arg(p.test);
    case Kind::TooManyRequired:
        return QStringLiteral("Обязательных тестов (%1) больше, чем размер портфеля (до %2).")
            .arg(p.required)
            .arg(p.size);
    case Kind::Shard:
        return QStringLiteral("Часть поиска задана неверно: нужна часть I из N, где 1 ≤ I ≤ N.");
    }
    return QStringLiteral("Размер портфеля задан неверно: нужно 1 ≤ «от» ≤ «до».");
}

// Ends a search that was not cancelled. A failure changes only the status, so an earlier table
// stays usable.
void PortfolioSearchWindow::showOutcome(const SearchOutcome &o, const std::optional<QString> &failure)
{
    if (failure) {
        setStatus(*failure);
    } else {
        m_results = o.ranked;
        m_resultsShown = true;
        // Needed although the pointer is the same, since the vector's contents were just replaced.
        m_model->setResults(&m_results);
        // Back to the ranking order, so that the row selected below is the best combination and
        // not the first under an older sort.
        m_table->sortByColumn(RankColumn, Qt::AscendingOrder);
        showRankingColumn(SearchRanking(m_rank->currentData().toInt()));
        m_table->resizeColumnsToContents();
        QString status = o.heuristic ? QStringLiteral("Эвристика (сочетаний %1 больше бюджета): проверено %2.")
                                           .arg(QString::fromStdString(o.combinations.digits()))
                                           .arg(o.evaluated)
                                     : QStringLiteral("Полный перебор: проверено сочетаний %1.").arg(o.evaluated);
        if (o.ranked.size() == kShown)
            status += QStringLiteral(" Показаны лучшие %1.").arg(kShown);
        setStatus(status);
        // Fills the bar even if the last reported step fell short of the total.
        m_progress->setValue(m_progress->maximum());
        if (!m_results.empty())
            m_table->selectRow(0);
    }
    commandsChanged();
    // Sent after success and failure alike; cancelSearch() sends it for a cancelled search.
    emit finished();
}

// The After columns form the tail of the table, so one loop reaches them all. Hidden ones are also
// left out of the saved table.
void PortfolioSearchWindow::showSplitColumns(bool shown)
{
    for (int c = firstAfterColumn(); c < columnCount(); ++c)
        m_table->setColumnHidden(c, !shown);
}

void PortfolioSearchWindow::cancelSearch()
{
    // Asked before the cancel, which may end the running state. If the job was a table save, it is
    // cancelled without a status or signal.
    const bool searching = isSearching();
    // A cancel changes nothing: what was shown stays.
    m_jobs->cancel();
    if (searching) {
        setStatus(QStringLiteral("Поиск отменён."));
        emit finished();
    }
}

// Hands the selected combination to the host. The button and a double click both end here, so the
// conditions are checked again and do not rest on the button being disabled.
void PortfolioSearchWindow::applySelected()
{
    if (m_jobs->isBusy() || !m_resultsShown)
        return;
    // The results hold slot numbers, which may mean other tests once the set has changed.
    if (m_host.generation() != m_resultGeneration) {
        setStatus(QStringLiteral("Набор тестов изменился после поиска: эти результаты применить нельзя."));
        commandsChanged();
        return;
    }
    // Another command runs in the main window: applying now would show other figures than
    // the ticks and the edits.
    if (!m_apply->isEnabled())
        return;
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    // The view's row is a position in the current sort. If the top row is the combination of rank
    // 7, it maps to source row 6, the index in m_results.
    const int row = m_sorted->mapToSource(rows.first()).row();
    // Passes the limit and the deposit the search used, not the present ones, so the applied
    // figures fit the table.
    m_host.apply(m_results[std::size_t(row)].tests, m_limit, m_deposit);
}

// Saves what the table shows: the visible columns in logical order and the rows as they are sorted
// now.
void PortfolioSearchWindow::saveTable()
{
    CsvTable table;
    std::vector<int> columns;
    for (int c = 0; c < columnCount(); ++c) {
        if (m_table->isColumnHidden(c))
            continue;
        columns.push_back(c);
        table.header << caption(c);
        // One flag per saved column, in step with the header. The tests column is text, as "1, 5"
        // is a list and not a number.
        table.numeric.push_back(c != TestsColumn && c != errorColumn());
    }
    table.rowCount = m_sorted->rowCount();
    // Takes its own copy of the column list, which must therefore be complete here. The row is the
    // proxy's, which gives the sorted order.
    table.row = [this, columns](qsizetype row) {
        QStringList cells;
        for (int c : columns)
            cells << m_sorted->index(int(row), c).data(Qt::DisplayRole).toString();
        return cells;
    };
    saveTableAs(this, *m_jobs, copiedTable(table));
}

void PortfolioSearchWindow::closeEvent(QCloseEvent *event)
{
    // Closing only hides the window, as with the program's other windows; a search goes on.
    event->accept();
}

} // namespace qv
