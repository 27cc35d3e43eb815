#pragma once

#include "reports/testset.h"
#include "search/portfoliosearch.h"

#include <QWidget>
#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QSpinBox;
class QTableView;

namespace qv {

class JobRunner;
class SearchResultModel;

// "Подбор портфеля": which of the ticked tests to combine, every combination replayed as
// "Сформировать результат" would, ranked; the chosen one applied to the main window.
class PortfolioSearchWindow : public QWidget {
    Q_OBJECT
public:
    // What the window needs of the main window.
    struct Host {
        std::function<const TestSet &()> tests;    // the loaded tests
        std::function<std::vector<bool>()> ticks;  // the check list's ticks, by slot
        std::function<QString()> limitText;        // Edit1
        std::function<QString()> depositText;      // Edit2
        std::function<std::uint64_t()> generation; // changes whenever the test set does
        std::function<void()> updateCommands;      // after a change of the facts below
        // Ticks exactly these slots, writes the two texts and builds the result.
        std::function<void(const std::vector<std::int32_t> &, const QString &, const QString &)> apply;
    };

    explicit PortfolioSearchWindow(Host host, QWidget *parent = nullptr);
    ~PortfolioSearchWindow() override;

    // What is true of the window now, for the commands' states.
    struct Facts {
        bool searching = false;
        bool saving = false;
        int ticked = 0; // tests listed for the search
        bool resultsShown = false;
        bool resultsOfTheseTests = false; // the test set has not changed since the search
        bool anyResult = false;
        bool rowSelected = false;
    };
    Facts facts() const;
    // Which of the window's commands are on; the main window derives them.
    struct Commands {
        bool find = false;
        bool cancel = false;
        bool parameters = false; // sizes, ranking, required tests
        bool apply = false;
        bool save = false;
    };
    void setCommands(const Commands &commands);
    JobRunner &jobs() const { return *m_jobs; }

    // Fills the lists from the main window's current tests; shows why when a search cannot run.
    void refresh();
    void startSearch();   // "Найти"
    void cancelSearch();  // "Отмена": the search or the table save ends and changes nothing
    void applySelected(); // "Применить" or a double click
    void saveTable();     // "Сохранить таблицу…"
    bool isSearching() const;

    // The results shown, best first as the search ranked them.
    const std::vector<CombinationResult> &results() const { return m_results; }

    // Why the request does not fit the ticked tests, in the window's words.
    static QString requestProblemText(const SearchRequestProblem &problem);

    // Most combinations the table shows.
    static constexpr std::size_t kShown = 1000;

signals:
    void finished();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showRankingColumn(SearchRanking ranking);
    void showOutcome(const SearchOutcome &outcome, const std::optional<QString> &failure);
    void setStatus(const QString &text);
    void commandsChanged();

    Host m_host;
    QSpinBox *m_from = nullptr;
    QSpinBox *m_to = nullptr;
    QComboBox *m_rank = nullptr;
    QLineEdit *m_split = nullptr;
    QListWidget *m_required = nullptr;
    QPushButton *m_find = nullptr;
    QPushButton *m_cancel = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_status = nullptr;
    QTableView *m_table = nullptr;
    QWidget *m_background = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_apply = nullptr;
    SearchResultModel *m_model = nullptr;
    QSortFilterProxyModel *m_sorted = nullptr;

    std::vector<int> m_slots; // ticked slots, as listed
    std::vector<CombinationResult> m_results;
    QString m_limit;
    QString m_deposit;
    std::uint64_t m_resultGeneration = 0;
    bool m_resultsShown = false;
    void showSplitColumns(bool shown);

    // Last: its destruction cancels and joins the search, which holds only its own copies.
    std::unique_ptr<JobRunner> m_jobs;
};

} // namespace qv
