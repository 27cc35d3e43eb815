#pragma once

#include "reports/lotmultiplier.h"
#include "reports/reporttext.h"

#include <QString>
#include <optional>
#include <vector>

namespace qv {

// The loaded reports in the order they were added, each with its ticked flag. Grows as
// reports come in; the slot index plus one is the test number.
class TestSet {
public:
    int count() const { return int(m_tests.size()); }
    const ReportText &report(int k) const { return m_tests[std::size_t(k)].report; }
    const QString &fileName(int k) const { return m_tests[std::size_t(k)].fileName; }
    bool ticked(int k) const { return m_tests[std::size_t(k)].ticked; }
    void setTicked(int k, bool ticked) { m_tests[std::size_t(k)].ticked = ticked; }
    const LotMultiplier &multiplier(int k) const { return m_tests[std::size_t(k)].multiplier; }
    void setMultiplier(int k, LotMultiplier m) { m_tests[std::size_t(k)].multiplier = std::move(m); }

    // Appends a ticked test; returns its slot.
    int add(ReportText report, QString fileName);
    void clear() { m_tests.clear(); }
    // Takes the tests of the chosen slots (ascending) out of the set, the rest keeping their
    // order and ticks; returns them.
    TestSet takeOut(const std::vector<int> &chosen);

    // "Тест №3- report.htm"
    static QString checkListCaption(int slot, const QString &fileName);
    // The same followed by « ×1,5» unless the multiplier is 1.
    static QString checkListCaption(int slot, const QString &fileName, const LotMultiplier &multiplier);

private:
    struct Test {
        ReportText report;
        QString fileName;
        bool ticked = true;
        LotMultiplier multiplier;
    };
    std::vector<Test> m_tests;
};

// The initial deposit of slot n as a 32-bit float. Throws ConversionError when the report
// has no deposit line or its text is no number.
float initialDepositOf(const TestSet &tests, int n);

// When the ticked MetaTrader 5 reports state different account currencies, a note naming
// them: their money is added as written, without conversion.
std::optional<QString> currencyNote(const TestSet &tests);

} // namespace qv
