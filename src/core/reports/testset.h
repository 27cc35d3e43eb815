#pragma once

#include "reports/loadedreport.h"
#include "reports/lotmultiplier.h"

#include <QString>
#include <optional>
#include <vector>

namespace qv {

// The loaded reports in the order they were added, each with its path, ticked flag and lot
// multiplier. Grows as reports come in; the slot index plus one is the test number.
class TestSet {
public:
    int count() const { return int(m_tests.size()); }
    const LoadedReport &report(int k) const { return *m_tests[std::size_t(k)].report; }
    const SharedReport &sharedReport(int k) const { return m_tests[std::size_t(k)].report; }
    // The path the report was loaded from, as given; the file name is its last part.
    const QString &path(int k) const { return m_tests[std::size_t(k)].path; }
    const QString &fileName(int k) const { return m_tests[std::size_t(k)].fileName; }
    bool ticked(int k) const { return m_tests[std::size_t(k)].ticked; }
    void setTicked(int k, bool ticked) { m_tests[std::size_t(k)].ticked = ticked; }
    const LotMultiplier &multiplier(int k) const { return m_tests[std::size_t(k)].multiplier; }
    void setMultiplier(int k, LotMultiplier m) { m_tests[std::size_t(k)].multiplier = std::move(m); }

    // Appends a test, ticked unless said otherwise; returns its slot.
    int add(LoadedReport report, const QString &path);
    int add(SharedReport report, const QString &path, bool ticked = true, LotMultiplier multiplier = {});
    void clear() { m_tests.clear(); }
    // Takes the tests of the chosen slots (ascending) out of the set, the rest keeping their
    // order and ticks; returns them.
    TestSet takeOut(const std::vector<int> &chosen);
    // Lets go of the reports' deals, keeping everything else: for a run that has collected
    // them already and reads no report again (the batch).
    void releaseDeals();

    // "Тест №3- report.htm"
    static QString checkListCaption(int slot, const QString &fileName);
    // The same followed by « ×1,5» unless the multiplier is 1.
    static QString checkListCaption(int slot, const QString &fileName, const LotMultiplier &multiplier);

private:
    struct Test {
        SharedReport report;
        QString path;
        QString fileName;
        bool ticked = true;
        LotMultiplier multiplier;
    };
    std::vector<Test> m_tests;
};

// The initial deposit of slot n as a 32-bit float. Throws ConversionError when the report
// names no deposit or its text is no number.
float initialDepositOf(const TestSet &tests, int n);

// When the ticked reports state different account currencies, a note naming them: their money
// is added as written, without conversion.
std::optional<QString> currencyNote(const TestSet &tests);

} // namespace qv
