// Odd texts typed into the order limit and the virtual deposit, then "Сформировать
// результат": each works as the number rules read it or shows its exact error, and what the
// windows already show is kept.

#include "dealtablemodel.h"
#include "windowfixture.h"

#include <QMap>
#include <QTreeView>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using namespace qv;

enum class Outcome {
    SameAsDefaults,  // read as a value that changes nothing for this report
    NothingAccepted, // an order limit of 0 or less
    LargeDeposit,    // 2^31: the balance stays at the deposit as a 32-bit float
    ZeroDivision,    // a deposit of zero: the first closing deal divides by the zero peak
    Error,           // the text is no number of its kind: nothing is computed
};

struct EditCase {
    const char *edit1;
    const char *edit2;
    Outcome outcome;
    const char *boxText; // for the errors
};

// The full stop rule: a message whose last character's code exceeds that of "." gets one,
// so every message here ends in "." ("e" of "value", "w" of "overflow", "o" of "zero").
const EditCase kCases[] = {
    {"", "1000,00", Outcome::Error, "'''' is not a valid integer value."},
    {"   ", "1000,00", Outcome::Error, "''   '' is not a valid integer value."},
    {"1e40", "1000,00", Outcome::Error, "''1e40'' is not a valid integer value."},
    {"2147483648", "1000,00", Outcome::Error, "''2147483648'' is not a valid integer value."},
    {"5,0", "1000,00", Outcome::Error, "''5,0'' is not a valid integer value."},
    {"пять", "1000,00", Outcome::Error, "''пять'' is not a valid integer value."},
    {"0x", "1000,00", Outcome::Error, "''0x'' is not a valid integer value."},
    {"$7FFFFFFF", "1000,00", Outcome::SameAsDefaults, nullptr},
    {"0x10", "1000,00", Outcome::SameAsDefaults, nullptr},
    {"x1F", "1000,00", Outcome::SameAsDefaults, nullptr},
    {"  +5", "1000,00", Outcome::SameAsDefaults, nullptr},
    {"-0", "1000,00", Outcome::NothingAccepted, nullptr},
    {"0", "1000,00", Outcome::NothingAccepted, nullptr},
    {"-2147483648", "1000,00", Outcome::NothingAccepted, nullptr},

    {"5", "", Outcome::Error, "'' is not a valid floating point value."},
    {"5", "   ", Outcome::Error, "'   ' is not a valid floating point value."},
    {"5", "1e40", Outcome::Error, "Floating point overflow."},
    {"5", "-1e39", Outcome::Error, "Floating point overflow."},
    {"5", "$7FFFFFFF", Outcome::Error, "'$7FFFFFFF' is not a valid floating point value."},
    {"5", "0x10", Outcome::Error, "'0x10' is not a valid floating point value."},
    {"5", "1000.00", Outcome::Error, "'1000.00' is not a valid floating point value."},
    {"5", "1000,00$", Outcome::Error, "'1000,00$' is not a valid floating point value."},
    {"5", "тысяча", Outcome::Error, "'тысяча' is not a valid floating point value."},
    {"5", " 1000,00 ", Outcome::SameAsDefaults, nullptr},
    {"5", "1e3", Outcome::SameAsDefaults, nullptr},
    {"5", "+1000,", Outcome::SameAsDefaults, nullptr},
    {"5", "2147483648", Outcome::LargeDeposit, nullptr},
    {"5", "-0", Outcome::ZeroDivision, "Floating point division by zero."},
    {"5", ",", Outcome::ZeroDivision, "Floating point division by zero."},
};

class BadEdits : public WindowsTest {
protected:
    QLineEdit *edit(const char *name) { return child<QLineEdit>(mainWindow(), name); }

    // Types as the user does: select all, erase, type.
    void type(const char *name, const QString &text)
    {
        QLineEdit *e = edit(name);
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        // One key event per character, Cyrillic ones too.
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        ASSERT_EQ(e->text(), text);
    }

    // "Form1.Label13" -> "3 #008000", for every label of both windows.
    static QStringList lines(const QMap<QString, QString> &m)
    {
        QStringList s;
        for (auto it = m.begin(); it != m.end(); ++it)
            s << it.key() + u' ' + it.value();
        return s;
    }
    QMap<QString, QString> labels()
    {
        QMap<QString, QString> m;
        for (QWidget *form : {static_cast<QWidget *>(&mainWindow()), static_cast<QWidget *>(&balanceWindow())})
            for (const QLabel *l : form->findChildren<QLabel *>())
                m[form->objectName() + u'.' + l->objectName()] = l->text() + u' '
                    + l->palette().color(QPalette::WindowText).name();
        return m;
    }

    QStringList checkList()
    {
        QStringList s;
        auto *list = child<QListWidget>(mainWindow(), "ListBox2");
        for (int i = 0; i < list->count(); ++i)
            s << list->item(i)->text() + QString::number(int(list->item(i)->checkState()));
        return s;
    }

    QStringList tableRows()
    {
        QStringList rows;
        const QAbstractItemModel *m = child<QTreeView>(mainWindow(), "ListView1")->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < m->columnCount(); ++c)
                cells << m->index(r, c).data().toString();
            rows << cells.join(u'|');
        }
        return rows;
    }

    QStringList balancePoints()
    {
        QStringList points;
        const Chart *chart = balanceWindow().chart();
        for (int i = 0; i < chart->pointCount(); ++i)
            points << QString::number(chart->point(i).value) + u' ' + chart->point(i).label;
        return points;
    }
};

TEST_F(BadEdits, EachTextWorksAsTheRulesReadItOrShowsItsError)
{
    addFixture("report_cp1251.htm");
    addFixture("report_utf8_bom.htm");
    child<QListWidget>(mainWindow(), "ListBox2")->item(1)->setCheckState(Qt::Unchecked);
    const QString green = QColor(0, 128, 0).name();
    const QString red = QColor(255, 0, 0).name();

    for (const EditCase &c : kCases) {
        SCOPED_TRACE(std::string("Edit1 «") + c.edit1 + "», Edit2 «" + c.edit2 + "»");
        // A full result with the start values first, then the balance window closed.
        type("Edit1", QStringLiteral("5"));
        type("Edit2", QStringLiteral("1000,00"));
        errors.clear();
        click(mainWindow(), "Button3");
        ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        ASSERT_TRUE(balanceWindow().isVisible());
        const QMap<QString, QString> shownLabels = labels();
        const QStringList shownRows = tableRows();
        const QStringList shownPoints = balancePoints();
        const QStringList shownChecks = checkList();
        const SharedDeals shownKept = mainWindow().closedDeals();
        ASSERT_EQ(shownRows.size(), 6);
        ASSERT_EQ(shownLabels.value("Form2.Label3"), "1017,09$ " + green);
        balanceWindow().close();

        type("Edit1", QString::fromUtf8(c.edit1));
        type("Edit2", QString::fromUtf8(c.edit2));
        click(mainWindow(), "Button3");

        EXPECT_EQ(checkList(), shownChecks);
        QMap<QString, QString> expected = shownLabels;
        switch (c.outcome) {
        case Outcome::SameAsDefaults:
            EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
            EXPECT_EQ(lines(labels()), lines(shownLabels));
            EXPECT_EQ(tableRows(), shownRows);
            EXPECT_EQ(balancePoints(), shownPoints);
            EXPECT_TRUE(balanceWindow().isVisible());
            break;
        case Outcome::NothingAccepted:
            EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
            // Only the balance is written: the virtual deposit.
            expected["Form2.Label3"] = "1000$ " + green;
            EXPECT_EQ(lines(labels()), lines(expected));
            EXPECT_TRUE(tableRows().isEmpty());
            EXPECT_TRUE(balancePoints().isEmpty());
            EXPECT_EQ(mainWindow().closedDeals()->size(), 0u);
            EXPECT_TRUE(balanceWindow().isVisible());
            break;
        case Outcome::LargeDeposit:
            EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
            // 2147483648 - 2.91 + 12.40 + 7.60 rounds back to 2^31 at every step, so the
            // balance never falls below its peak.
            expected["Form2.Label3"] = "2,14748E9$ " + green;
            for (const char *name : {"Form1.RzLabel2", "Form2.RzLabel2"})
                expected[name] = "0 " + expected[name].section(u' ', 1);
            EXPECT_EQ(lines(labels()), lines(expected));
            EXPECT_EQ(tableRows(), shownRows);
            EXPECT_TRUE(balanceWindow().isVisible());
            break;
        case Outcome::ZeroDivision:
            EXPECT_EQ(errors, QStringList{QString::fromUtf8(c.boxText)});
            // The two opening deals before the first close were accepted: their running
            // figures are written, then the close stops the run before its row.
            for (const char *name : {"Form1.RzLabel2", "Form2.RzLabel2", "Form1.Label10", "Form2.Label10"})
                expected[name] = "0 " + expected[name].section(u' ', 1);
            for (const char *name : {"Form1.Label13", "Form2.Label14"})
                expected[name] = "0 " + green;
            for (const char *name : {"Form1.Label15", "Form2.Label16"})
                expected[name] = "0 " + red;
            EXPECT_EQ(lines(labels()), lines(expected));
            EXPECT_EQ(tableRows(), shownRows.mid(0, 2));
            EXPECT_TRUE(balancePoints().isEmpty());
            EXPECT_EQ(mainWindow().closedDeals()->size(), 1u);
            EXPECT_FALSE(balanceWindow().isVisible());
            break;
        case Outcome::Error:
            EXPECT_EQ(errors, QStringList{QString::fromUtf8(c.boxText)});
            EXPECT_EQ(lines(labels()), lines(shownLabels));
            // The computation cleared its outputs before it stopped.
            EXPECT_TRUE(tableRows().isEmpty());
            EXPECT_TRUE(balancePoints().isEmpty());
            // The deposit is read before the kept deals are reset, the order limit after.
            if (QByteArrayView(c.edit2) == "1000,00")
                EXPECT_EQ(mainWindow().closedDeals()->size(), 0u);
            else
                EXPECT_TRUE(mainWindow().closedDeals() == shownKept);
            EXPECT_FALSE(balanceWindow().isVisible());
            break;
        }
        // The typed texts stay for the user to correct.
        EXPECT_EQ(edit("Edit1")->text(), QString::fromUtf8(c.edit1));
        EXPECT_EQ(edit("Edit2")->text(), QString::fromUtf8(c.edit2));
    }
}

// The frequency command stops on the same errors before it touches its own window.
TEST_F(BadEdits, FrequencyCommandStopsBeforeItsWindow)
{
    addFixture("report_cp1251.htm");
    click(mainWindow(), "Button5");
    ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    const int bars = frequencyWindow().chart()->pointCount();
    ASSERT_GT(bars, 0);
    frequencyWindow().close();

    type("Edit2", QStringLiteral("1000.00"));
    click(mainWindow(), "Button5");
    EXPECT_EQ(errors, QStringList{QStringLiteral("'1000.00' is not a valid floating point value.")});
    EXPECT_FALSE(frequencyWindow().isVisible());
    EXPECT_EQ(frequencyWindow().chart()->pointCount(), bars);

    errors.clear();
    type("Edit2", QStringLiteral("1000,00"));
    type("Edit1", QStringLiteral("2147483648"));
    click(mainWindow(), "Button5");
    EXPECT_EQ(errors, QStringList{QStringLiteral("''2147483648'' is not a valid integer value.")});
    EXPECT_FALSE(frequencyWindow().isVisible());
    EXPECT_EQ(frequencyWindow().chart()->pointCount(), bars);
}

} // namespace

namespace {

// A deposit beyond the extended range is no number, not a deposit of zero that later
// divides by zero.
TEST_F(BadEdits, DepositBeyondTheExtendedRangeIsNoNumber)
{
    addFixture("report_cp1251.htm");
    click(mainWindow(), "Button3");
    ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    balanceWindow().close();
    const QMap<QString, QString> shown = labels();

    type("Edit2", QStringLiteral("1e5000"));
    click(mainWindow(), "Button3");
    EXPECT_EQ(errors, QStringList{QStringLiteral("'1e5000' is not a valid floating point value.")});
    EXPECT_EQ(lines(labels()), lines(shown));
    EXPECT_FALSE(balanceWindow().isVisible());
}

} // namespace
