/*
 * Checks the two chart windows, BalanceChartWindow and FrequencyChartWindow, and the KeyTracker
 * singleton that both poll. Widgets are looked up by object name, so the tests cover layout, texts
 * and fonts as well as the effect of buttons, held keys and gestures on the embedded Chart.
 * Zooming from the windows is animated, so results are read from the chart's target range, which
 * is already final while the picture still moves. Held keys are shared by the whole process, so
 * the fixtures release them after each test.
 */
#include "balancechartwindow.h"
#include "chart.h"
#include "chartpoints.h"
#include "frequencychartwindow.h"
#include "keytracker.h"

#include <QApplication>
#include <QGestureEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace qv;

namespace {

using Axis = Chart::Axis;

// Searches the whole tree below the form by object name and type. A missing widget records a
// failure but doesn't end the test, and null is returned, so callers that go on to use the pointer
// check it or accept a crash.
template <class T = QWidget>
T *child(const QWidget *form, const char *name)
{
    T *w = form->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

Chart *chartOf(const QWidget *form)
{
    return child<Chart>(form, "Chart1");
}

// One colour and values from 0 to 16 are enough here, since these tests look at ranges and point
// counts, not at what is drawn.
void fill(Chart *chart, int n)
{
    std::vector<ChartPoint> points;
    for (int i = 0; i < n; ++i)
        points.push_back({double(i % 17), QStringLiteral("p%1").arg(i), Colour{0x00FF00}});
    addPoints(*chart, points);
}

// The expected result of one zoom step, computed apart from the chart. A key step of 101 turns 0
// to 100 into 1 to 99, a factor of 0.98, and 99 turns it into -1 to 101, a factor of 1.02.
QCPRange zoomed(QCPRange r, double percent)
{
    const double d = r.size() * (percent - 100) / 100;
    return QCPRange(r.lower + d, r.upper - d);
}

class ChartWindows : public ::testing::Test {
protected:
    // Runs even when an ASSERT ended the test early. Keys left held would make the timers of
    // windows in later tests zoom, and the help hook refers to a local variable of the test that
    // set it.
    void TearDown() override
    {
        KeyTracker::instance().setHeldForTest(false, false, false);
        BalanceChartWindow::setHelpBoxHook(nullptr);
    }
};

struct Placed {
    const char *name;
    const char *parent;
    QRect geometry; // a zero size: only the position is given
};

// Positions are relative to the parent, so the parent's name is checked first: the same numbers
// under another parent would be another place on screen.
void expectPlaced(const QWidget *form, const Placed &p)
{
    const QWidget *w = child(form, p.name);
    if (!w)
        return;
    EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(p.parent)) << p.name;
    // isEmpty is true as soon as width or height is zero. The tables use this for labels, whose
    // size depends on their text and font.
    if (p.geometry.size().isEmpty())
        EXPECT_EQ(w->pos(), p.geometry.topLeft()) << p.name;
    else
        EXPECT_EQ(w->geometry(), p.geometry) << p.name;
}

struct Texted {
    const char *name;
    const char *text;
};

// Reads whichever text the widget type has. Other types give an empty string, which fails the
// comparison with an expected text.
QString textOf(const QWidget *w)
{
    if (auto *l = qobject_cast<const QLabel *>(w))
        return l->text();
    if (auto *b = qobject_cast<const QPushButton *>(w))
        return b->text();
    if (auto *g = qobject_cast<const QGroupBox *>(w))
        return g->title();
    return QString();
}

struct Styled {
    const char *name;
    const char *family;
    bool bold;
    bool italic;
};

void expectFont(const QWidget *form, const Styled &s)
{
    const QWidget *w = child(form, s.name);
    if (!w)
        return;
    EXPECT_EQ(w->font().family(), QString::fromLatin1(s.family)) << s.name;
    // All the styled widgets in both windows share this size, so it is not a column of the tables.
    // It is in pixels, which keeps it independent of the screen's DPI.
    EXPECT_EQ(w->font().pixelSize(), 11) << s.name;
    EXPECT_EQ(w->font().bold(), s.bold) << s.name;
    EXPECT_EQ(w->font().italic(), s.italic) << s.name;
}

// Inspects the window as constructed, without showing it. Names, places and texts must be complete
// by then, as other code can fill the labels while the window is hidden.
TEST_F(ChartWindows, BalanceWindowLayout)
{
    BalanceChartWindow form;
    EXPECT_EQ(form.objectName(), QStringLiteral("Form2"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Тест Графика"));
    EXPECT_EQ(form.size(), QSize(1023, 533));
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.chart(), chartOf(&form));
    EXPECT_EQ(form.chart()->style(), Chart::Style::Line);
    EXPECT_EQ(form.chart()->yAxis->label(), QStringLiteral("Баланс"));

    const Placed placed[] = {
        {"GroupBox1", "RzPanel1", {9, 6, 560, 125}}, {"GroupBox2", "RzPanel1", {671, 6, 337, 125}},
        {"Label9", "GroupBox1", {15, 22, 0, 0}},     {"Label10", "GroupBox1", {184, 23, 0, 0}},
        {"Label15", "GroupBox1", {16, 41, 0, 0}},    {"Label16", "GroupBox1", {184, 42, 0, 0}},
        {"Label13", "GroupBox1", {16, 60, 0, 0}},    {"Label14", "GroupBox1", {184, 62, 0, 0}},
        {"Label1", "GroupBox1", {16, 101, 0, 0}},    {"Label3", "GroupBox1", {116, 102, 0, 0}},
        {"Label5", "GroupBox1", {271, 23, 0, 0}},    {"Label6", "GroupBox1", {394, 24, 0, 0}},
        {"Label7", "GroupBox1", {271, 42, 0, 0}},    {"Label8", "GroupBox1", {394, 43, 0, 0}},
        {"Label11", "GroupBox1", {271, 61, 0, 0}},   {"Label12", "GroupBox1", {394, 62, 0, 0}},
        {"RzLabel1", "GroupBox1", {271, 81, 0, 0}},  {"RzLabel2", "GroupBox1", {394, 81, 0, 0}},
        {"Label2", "GroupBox2", {16, 32, 0, 0}},     {"Button1", "GroupBox2", {16, 56, 41, 25}},
        {"Button2", "GroupBox2", {72, 55, 40, 25}},  {"Button3", "GroupBox2", {16, 87, 97, 25}},
        {"Button4", "GroupBox2", {288, 88, 33, 25}},
    };
    for (const Placed &p : placed)
        expectPlaced(&form, p);

    const Texted texts[] = {
        {"GroupBox1", "Данные:"},
        {"GroupBox2", "Управление графиком"},
        {"Label9", "Общее количество сделок:"},
        {"Label15", "Убыточных сделок:"},
        {"Label13", "Прибыльных сделок:"},
        {"Label1", "Итог баланса:"},
        {"Label5", "Общая прибыль:"},
        {"Label7", "Общий убыток:"},
        {"Label11", "Чистая прибыль:"},
        {"RzLabel1", "Просадка %"},
        {"Label2", "Масштабирование"},
        {"Button1", "+"},
        {"Button2", "-"},
        {"Button3", "100%"},
        {"Button4", "?"},
    };
    for (const Texted &t : texts) {
        // child() has already reported a missing widget, so the null case is just skipped.
        if (const QWidget *w = child(&form, t.name)) {
            EXPECT_EQ(textOf(w), QString::fromUtf8(t.text)) << t.name;
        }
    }
    // These labels hold the figures and must read "0" before any data arrives. Each stands to the
    // right of one of the captions in the table above.
    for (const char *value : {"Label10", "Label16", "Label14", "Label3", "Label6", "Label8", "Label12", "RzLabel2"})
        if (const QWidget *w = child(&form, value)) {
            EXPECT_EQ(textOf(w), QStringLiteral("0")) << value;
        }

    // QFont::family() returns the family that was asked for, not the one found on the system, so
    // the check passes where this font isn't installed.
    const char *family = "MS Sans Serif";
    EXPECT_EQ(form.font().family(), QString::fromLatin1(family));
    EXPECT_EQ(form.font().pixelSize(), 11);
    // Label2 is the exception: it sits in a bold group box but is not bold itself, so it can't
    // simply inherit the font of its parent.
    for (const Styled &s : {Styled{"GroupBox1", family, true, false}, Styled{"GroupBox2", family, true, false},
                            Styled{"Label2", family, false, false}, Styled{"Button1", family, true, false},
                            Styled{"Button2", family, true, true}, Styled{"Button3", family, true, false},
                            Styled{"Button4", family, true, false}})
        expectFont(&form, s);
    for (const QLabel *l : child(&form, "GroupBox1")->findChildren<QLabel *>()) {
        EXPECT_TRUE(l->font().bold()) << l->objectName().toStdString();
        EXPECT_EQ(l->font().pixelSize(), 11);
    }
    // Eight captions and eight values. The count also keeps the loop above from passing on an
    // empty list.
    EXPECT_EQ(child(&form, "GroupBox1")->findChildren<QLabel *>().size(), 16);
}

// The counterpart of the balance layout, with bars instead of a line. The four long texts explain
// the bar colours and stand beside the legend picture in Image1.
TEST_F(ChartWindows, FrequencyWindowLayout)
{
    FrequencyChartWindow form;
    EXPECT_EQ(form.objectName(), QStringLiteral("Form4"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("График частоты сделок"));
    EXPECT_EQ(form.size(), QSize(1038, 514));
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.chart(), chartOf(&form));
    EXPECT_EQ(form.chart()->style(), Chart::Style::Bar);

    const Placed placed[] = {
        {"GroupBox2", "RzPanel1", {8, 16, 153, 115}}, {"Label2", "GroupBox2", {16, 24, 0, 0}},
        {"Button1", "GroupBox2", {16, 43, 41, 25}},   {"Button2", "GroupBox2", {73, 43, 40, 25}},
        {"Button3", "GroupBox2", {16, 74, 97, 25}},   {"Image1", "RzPanel1", {176, 6, 25, 123}},
        {"RzLabel1", "RzPanel1", {210, 20, 0, 0}},    {"RzLabel2", "RzPanel1", {210, 47, 0, 0}},
        {"RzLabel3", "RzPanel1", {210, 74, 0, 0}},    {"RzLabel4", "RzPanel1", {210, 101, 0, 0}},
    };
    for (const Placed &p : placed)
        expectPlaced(&form, p);

    const Texted texts[] = {
        {"GroupBox2", "Управление графиком"},
        {"Label2", "Масштабирование"},
        {"Button1", "+"},
        {"Button2", "-"},
        {"Button3", "100%"},
        {"RzLabel1",
         "бар зеленого цвета обозначает, что за данный период времени, были только "
         "положительные сделки"},
        {"RzLabel2",
         "бар красного цвета  обозначает, что за данный период времени, были только "
         "отрицательные сделки"},
        {"RzLabel3",
         "бар желтого цвета обозначает, что за данный период времени, были "
         "положительные и отрицательные сделки, но с общим положительным "
         "результатом."},
        {"RzLabel4",
         "бар оранжевого цвета обозначает, что за данный период времени, были "
         "положительные и отрицательные сделки, но с общим отрицательным "
         "результатом."},
    };
    for (const Texted &t : texts) {
        if (const QWidget *w = child(&form, t.name)) {
            EXPECT_EQ(textOf(w), QString::fromUtf8(t.text)) << t.name;
        }
    }
    // Uses findChild directly because child() would report the absence, which is the wanted
    // outcome, as a failure.
    EXPECT_EQ(form.findChild<QWidget *>(QStringLiteral("Button4")), nullptr) << "no help button";

    EXPECT_EQ(form.font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(form.font().pixelSize(), 11);
    // The group box and its contents use another family than the form, so they must set it
    // themselves, while the legend labels keep the form's Tahoma.
    const char *group = "MS Sans Serif";
    for (const Styled &s : {Styled{"GroupBox2", group, true, false}, Styled{"Label2", group, false, false},
                            Styled{"Button1", group, true, false}, Styled{"Button2", group, true, true},
                            Styled{"Button3", group, true, false}, Styled{"RzLabel1", "Tahoma", false, false},
                            Styled{"RzLabel2", "Tahoma", false, false}, Styled{"RzLabel3", "Tahoma", false, false},
                            Styled{"RzLabel4", "Tahoma", false, false}})
        expectFont(&form, s);
}

TEST_F(ChartWindows, LegendPictureIsShownUnscaledFromItsCorner)
{
    const QImage picture = FrequencyChartWindow::legendPixmap().toImage();
    ASSERT_EQ(picture.size(), QSize(30, 125));
    // The corner pixel serves as the reference for the background around the squares. The
    // lightness checks below then require it to be light but not pure white.
    const QColor ground = picture.pixelColor(0, 0);
    const struct {
        int top;
        QColor colour;
    } squares[] = {{13, QColor(0, 255, 0)},
                   {41, QColor(255, 0, 0)},
                   {69, QColor(255, 255, 0)},
                   {96, QColor(255, 187, 72)}};
    // Each square covers columns 5 to 21 and 16 rows from its top; the first one fills rows 13 to
    // 28. The inner probes are two opposite corners and the middle, and the outer ones lie one
    // pixel beyond each side, so a shift by a single pixel is caught.
    for (const auto &s : squares) {
        for (QPoint inside : {QPoint(5, s.top), QPoint(21, s.top + 15), QPoint(13, s.top + 8)})
            EXPECT_EQ(picture.pixelColor(inside), s.colour) << s.top;
        for (QPoint outside : {QPoint(4, s.top), QPoint(22, s.top), QPoint(5, s.top - 1), QPoint(5, s.top + 16)})
            EXPECT_EQ(picture.pixelColor(outside), ground) << s.top;
    }
    EXPECT_GT(ground.lightness(), 150);
    EXPECT_LT(ground.lightness(), 255);

    FrequencyChartWindow form;
    auto *image = child<QLabel>(&form, "Image1");
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->hasScaledContents());
    const QImage shown = image->grab().toImage();
    // The label is smaller than the 30 by 125 picture, so 5 columns on the right and 2 rows at the
    // bottom are cut off. Scaling or centring the picture would move the probed pixels, among them
    // (21, 111), the last corner of the lowest square at 96 + 15.
    ASSERT_EQ(shown.size(), QSize(25, 123));
    for (QPoint p : {QPoint(0, 0), QPoint(5, 13), QPoint(21, 111), QPoint(24, 122)})
        EXPECT_EQ(shown.pixelColor(p), picture.pixelColor(p)) << p.x() << "," << p.y();
}

struct WindowKind {
    const char *name;
    // A factory rather than a window, because the table is built before main and a QWidget can't
    // exist before the QApplication.
    std::function<std::unique_ptr<QWidget>()> make;
    int panelHeight;
};

const WindowKind windowKinds[] = {
    {"Balance", [] { return std::unique_ptr<QWidget>(new BalanceChartWindow); }, 143},
    {"Frequency", [] { return std::unique_ptr<QWidget>(new FrequencyChartWindow); }, 138},
};

// Gives googletest a readable name for the parameter in place of a dump of its bytes.
void PrintTo(const WindowKind &kind, std::ostream *os)
{
    *os << kind.name;
}

class EachChartWindow : public ::testing::TestWithParam<WindowKind> {
protected:
    // Releases the keys like the other fixture does. The help hook isn't touched by the tests on
    // this one.
    void TearDown() override { KeyTracker::instance().setHeldForTest(false, false, false); }
};

INSTANTIATE_TEST_SUITE_P(Windows, EachChartWindow, ::testing::ValuesIn(windowKinds),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(EachChartWindow, ChartFillsTheWindowAboveSeparatorAndPanel)
{
    const std::unique_ptr<QWidget> form = GetParam().make();
    const int panel = GetParam().panelHeight;
    form->show();
    // The list is built before the first resize, so its first entry is the window's original size.
    // For the balance window the chart heights come to 533 - 3 - 143 = 387 and 800 - 3 - 143 =
    // 654: the panel and the separator keep their height and the chart takes the rest.
    for (QSize size : {form->size(), QSize(1300, 800)}) {
        form->resize(size);
        // Delivers pending layout work, so that the geometries below belong to the new size.
        QApplication::processEvents();
        const int chartHeight = size.height() - 3 - panel;
        EXPECT_EQ(child(form.get(), "Chart1")->geometry(), QRect(0, 0, size.width(), chartHeight));
        EXPECT_EQ(child(form.get(), "RzSplitter1")->geometry(), QRect(0, chartHeight, size.width(), 3));
        EXPECT_EQ(child(form.get(), "RzPanel1")->geometry(), QRect(0, chartHeight + 3, size.width(), panel));
    }
    // The window can be enlarged without limit, in spite of its fixed initial size.
    EXPECT_EQ(form->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_EQ(chartOf(form.get())->cursor().shape(), Qt::CrossCursor);
}

struct ButtonCase {
    const char *name;
    std::vector<const char *> buttons;
    double widthFactor; // 0: the axes are automatic again
};

TEST_P(EachChartWindow, ZoomButtons)
{
    const ButtonCase cases[] = {
        {"plus", {"Button1"}, 0.9},
        {"minus", {"Button2"}, 1.1},
        {"plus minus", {"Button1", "Button2"}, 0.99},
        {"plus plus 100%", {"Button1", "Button1", "Button3"}, 0},
    };
    const std::unique_ptr<QWidget> form = GetParam().make();
    form->show();
    Chart *chart = chartOf(form.get());
    fill(chart, 120);
    for (const ButtonCase &c : cases) {
        // Starts each case from the full data range and also ends the animation left by the
        // previous case, so the factors don't build up from case to case.
        chart->setAutomatic(Axis::Bottom);
        chart->setAutomatic(Axis::Left);
        const QCPRange before[] = {chart->targetRange(Axis::Bottom), chart->targetRange(Axis::Left)};
        // The second click comes while the first zoom is still animated. "plus minus" must still
        // give 0.9 * 1.1 = 0.99 of the starting width, so the clicks have to build on targets.
        for (const char *button : c.buttons)
            QTest::mouseClick(child(form.get(), button), Qt::LeftButton);
        for (Axis axis : {Axis::Bottom, Axis::Left}) {
            const QCPRange old = before[axis == Axis::Bottom ? 0 : 1];
            const QCPRange now = chart->targetRange(axis);
            // Button3 drops both earlier zooms at once: the axes follow the data again and no
            // animation is left running.
            if (c.widthFactor == 0) {
                EXPECT_TRUE(chart->isAutomatic(axis)) << c.name;
                EXPECT_EQ(now, chart->dataRange(axis)) << c.name;
                EXPECT_FALSE(chart->isAnimating()) << c.name;
            } else {
                EXPECT_FALSE(chart->isAutomatic(axis)) << c.name;
                EXPECT_NEAR(now.size(), old.size() * c.widthFactor, old.size() * 1e-12) << c.name;
                EXPECT_NEAR(now.center(), old.center(), old.size() * 1e-12) << c.name;
                EXPECT_TRUE(chart->isAnimating()) << c.name;
            }
        }
    }
}

// The timer has to run before the window is first shown, because held keys also act on hidden
// windows, as HeldKeysDriveBothHiddenChartsAndShiftResetsBoth relies on.
TEST_P(EachChartWindow, TimerPollsEveryTenMillisecondsFromCreation)
{
    const std::unique_ptr<QWidget> form = GetParam().make();
    auto *timer = form->findChild<QTimer *>(QStringLiteral("Timer1"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 10);
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(form->isVisible());
}

// The factories return a plain QWidget, so the concrete class has to be found before pollKeys can
// be called. Calling it directly gives exactly one tick, without waiting for the timer.
void pollOnce(QWidget *form)
{
    if (auto *balance = qobject_cast<BalanceChartWindow *>(form))
        balance->pollKeys();
    else if (auto *frequency = qobject_cast<FrequencyChartWindow *>(form))
        frequency->pollKeys();
}

struct PollCase {
    const char *name;
    bool plus, minus, shift;
};

// One tick handles the keys in a fixed order and doesn't stop at the first one held. Shift resets
// to the data range, then plus applies 101 and minus 99, so all three together give 0.98 * 1.02 =
// 0.9996 of the data width.
TEST_P(EachChartWindow, OneTickTestsShiftThenPlusThenMinus)
{
    const PollCase cases[] = {
        {"plus", true, false, false},          {"minus", false, true, false},   {"shift", false, false, true},
        {"plus and minus", true, true, false}, {"all three", true, true, true}, {"none", false, false, false},
    };
    const std::unique_ptr<QWidget> form = GetParam().make();
    Chart *chart = chartOf(form.get());
    fill(chart, 90);
    for (const PollCase &c : cases) {
        // Turned off so that the check at the end of the loop shows whether the tick switched it
        // on again.
        chart->setAnimatedZoom(false);
        chart->setAutomatic(Axis::Bottom);
        chart->setAutomatic(Axis::Left);
        // Two zooms leave 0.81 of the width, which makes a reset by Shift distinguishable from no
        // change at all.
        chart->zoomPercent(105);
        chart->zoomPercent(105);
        QCPRange expected[2];
        for (Axis axis : {Axis::Bottom, Axis::Left}) {
            QCPRange r = c.shift ? chart->dataRange(axis) : chart->targetRange(axis);
            if (c.plus)
                r = zoomed(r, 101);
            if (c.minus)
                r = zoomed(r, 99);
            expected[axis == Axis::Bottom ? 0 : 1] = r;
        }
        // No events are processed between setting and releasing the keys, so the window's own
        // timer can't add a second tick.
        KeyTracker::instance().setHeldForTest(c.plus, c.minus, c.shift);
        pollOnce(form.get());
        KeyTracker::instance().setHeldForTest(false, false, false);
        for (Axis axis : {Axis::Bottom, Axis::Left}) {
            const QCPRange now = chart->targetRange(axis);
            const QCPRange want = expected[axis == Axis::Bottom ? 0 : 1];
            EXPECT_NEAR(now.lower, want.lower, want.size() * 1e-12) << c.name;
            EXPECT_NEAR(now.upper, want.upper, want.size() * 1e-12) << c.name;
            // Shift alone leaves the axes automatic. With plus or minus in the same tick the zoom
            // follows the reset and ends that, and with no key the two preparing zooms remain in
            // force.
            EXPECT_EQ(chart->isAutomatic(axis), c.shift && !c.plus && !c.minus) << c.name;
        }
        // A tick switches animated zoom on when it zooms. Shift alone or no key leaves it off.
        EXPECT_EQ(chart->animatedZoom(), c.plus || c.minus) << c.name;
    }
}

TEST_F(ChartWindows, HeldKeysDriveBothHiddenChartsAndShiftResetsBoth)
{
    BalanceChartWindow balance;
    FrequencyChartWindow frequency;
    Chart *charts[] = {balance.chart(), frequency.chart()};
    QCPRange initial[2];
    for (int i = 0; i < 2; ++i) {
        fill(charts[i], 200);
        initial[i] = charts[i]->targetRange(Axis::Bottom);
    }

    // Both windows read the same tracker through their own timers, so one setting has to reach
    // both, though neither is visible.
    KeyTracker::instance().setHeldForTest(true, false, false);
    const auto zoomedIn = [&] {
        return charts[0]->targetRange(Axis::Bottom).size() < initial[0].size()
            && charts[1]->targetRange(Axis::Bottom).size() < initial[1].size();
    };
    ASSERT_TRUE(QTest::qWaitFor(zoomedIn, 5000));
    KeyTracker::instance().setHeldForTest(false, false, false);
    EXPECT_FALSE(balance.isVisible());
    EXPECT_FALSE(frequency.isVisible());
    for (int i = 0; i < 2; ++i) {
        // Whole steps of 101 only.
        const double ratio = charts[i]->targetRange(Axis::Bottom).size() / initial[i].size();
        // How many ticks fire while waiting depends on timing, so the number of steps is recovered
        // from the ratio. A ratio of 0.9604 gives 2, and a ratio that is no whole power of 0.98
        // fails the comparison below.
        const double steps = std::round(std::log(ratio) / std::log(0.98));
        EXPECT_GE(steps, 1);
        EXPECT_NEAR(ratio, std::pow(0.98, steps), 1e-9);
        EXPECT_FALSE(charts[i]->isAutomatic(Axis::Bottom));
    }

    // All four axes have to become automatic before the wait ends. Only then is the key released
    // and the displayed range compared, which must already equal the data range without an
    // animation.
    KeyTracker::instance().setHeldForTest(false, false, true);
    const auto automatic = [&] {
        for (Chart *c : charts)
            if (!c->isAutomatic(Axis::Bottom) || !c->isAutomatic(Axis::Left))
                return false;
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(automatic, 5000));
    KeyTracker::instance().setHeldForTest(false, false, false);
    for (Chart *c : charts) {
        EXPECT_FALSE(c->isAnimating());
        EXPECT_EQ(c->xAxis->range(), c->dataRange(Axis::Bottom));
        EXPECT_EQ(c->yAxis->range(), c->dataRange(Axis::Left));
    }
}

TEST_F(ChartWindows, HelpButtonShowsTheHelpBox)
{
    BalanceChartWindow form;
    form.show();
    QStringList shown;
    // The hook receives caption and text in place of a dialog. Each call appends two strings, so a
    // size of 2 also proves that the click asked for help exactly once.
    BalanceChartWindow::setHelpBoxHook([&](const QString &caption, const QString &text) { shown << caption << text; });
    QTest::mouseClick(child(&form, "Button4"), Qt::LeftButton);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], QStringLiteral("Помощь"));
    EXPECT_EQ(shown[1],
              QStringLiteral("Для масштабирования используйте кнопки \"NUM+\" и "
                             "\"NUM-\". Что-бы вернуть все в исходное положение "
                             "нажмите клавишу \"SHIFT\""));
}

TEST_F(ChartWindows, EveryGestureEventZoomsOutOnce)
{
    FrequencyChartWindow form;
    Chart *chart = form.chart();
    fill(chart, 60);
    QPinchGesture pinch;
    QSwipeGesture swipe;
    QTapGesture tap;
    QCPRange expected = chart->targetRange(Axis::Bottom);
    // The kind of gesture makes no difference: each event zooms out by one step of 99. The pinch
    // is sent twice to show that a repeated gesture counts again, and the four steps together give
    // 1.02^4, about 1.082 of the starting width.
    for (QGesture *g : std::initializer_list<QGesture *>{&pinch, &swipe, &tap, &pinch}) {
        QGestureEvent event({g});
        QApplication::sendEvent(&form, &event);
        EXPECT_TRUE(event.isAccepted(g));
        expected = zoomed(expected, 99);
        // Compared exactly, and while the animation is running, so each step must start from the
        // previous target.
        EXPECT_EQ(chart->targetRange(Axis::Bottom), expected);
    }
    EXPECT_TRUE(chart->isAnimating());
    EXPECT_FALSE(chart->isAutomatic(Axis::Left));
}

TEST_F(ChartWindows, ClosingOnlyHides)
{
    auto *balance = new BalanceChartWindow;
    auto *frequency = new FrequencyChartWindow;
    // A QPointer turns null when its widget is destroyed, which lets the test tell hidden from
    // deleted.
    QPointer<QWidget> forms[] = {balance, frequency};
    fill(balance->chart(), 30);
    fill(frequency->chart(), 12);
    child<QLabel>(balance, "Label10")->setText(QStringLiteral("42"));
    for (QWidget *f : forms) {
        f->show();
        EXPECT_TRUE(f->close());
        EXPECT_FALSE(f->isVisible());
    }
    // Deferred deletions are not carried out by processEvents here, so they are delivered
    // explicitly. A window that deletes itself on close would be gone after this line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    ASSERT_FALSE(forms[0].isNull());
    ASSERT_FALSE(forms[1].isNull());
    EXPECT_EQ(balance->chart()->pointCount(), 30);
    EXPECT_EQ(frequency->chart()->pointCount(), 12);
    EXPECT_EQ(child<QLabel>(balance, "Label10")->text(), QStringLiteral("42"));
    // The windows have no parent and closing doesn't destroy them, so the test deletes them
    // itself.
    delete balance;
    delete frequency;
}

// Keys as the application delivers them to whichever widget has the focus.
void sendKey(QWidget *to, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false)
{
    QKeyEvent e(type, key, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(to, &e);
}

// The events go to a widget unrelated to the tracker, which must notice them all the same. Plus
// and minus are tracked separately: both can be down, and releasing one leaves the other held.
TEST_F(ChartWindows, KeyTrackerFollowsKeypadPlusAndMinus)
{
    KeyTracker &keys = KeyTracker::instance();
    QWidget somewhere;
    const auto pad = Qt::KeypadModifier;

    sendKey(&somewhere, QEvent::KeyPress, Qt::Key_Plus, pad);
    EXPECT_TRUE(keys.keypadPlusDown());
    EXPECT_FALSE(keys.keypadMinusDown());
    sendKey(&somewhere, QEvent::KeyPress, Qt::Key_Minus, pad);
    EXPECT_TRUE(keys.keypadMinusDown());
    // Auto-repeat sends release and press pairs while the key stays down.
    sendKey(&somewhere, QEvent::KeyRelease, Qt::Key_Plus, pad, true);
    // The release marked as auto-repeat must not count. Otherwise a key held down would appear to
    // be let go at every repeat.
    EXPECT_TRUE(keys.keypadPlusDown());
    sendKey(&somewhere, QEvent::KeyRelease, Qt::Key_Plus, pad);
    EXPECT_FALSE(keys.keypadPlusDown());
    EXPECT_TRUE(keys.keypadMinusDown());
    sendKey(&somewhere, QEvent::KeyRelease, Qt::Key_Minus, pad);
    EXPECT_FALSE(keys.keypadMinusDown());

    // The main keyboard's plus and minus are other keys.
    sendKey(&somewhere, QEvent::KeyPress, Qt::Key_Plus, Qt::NoModifier);
    sendKey(&somewhere, QEvent::KeyPress, Qt::Key_Minus, Qt::ShiftModifier);
    EXPECT_FALSE(keys.keypadPlusDown());
    EXPECT_FALSE(keys.keypadMinusDown());
}

TEST_F(ChartWindows, KeyTrackerForgetsHeldKeysWhenTheApplicationLosesActivation)
{
    KeyTracker &keys = KeyTracker::instance();
    QWidget somewhere;
    // Either event must clear the keys on its own. Once another application is active the key
    // release may go there, and a key still marked as held would keep the charts zooming.
    for (QEvent::Type leaving : {QEvent::ApplicationStateChange, QEvent::ApplicationDeactivate}) {
        sendKey(&somewhere, QEvent::KeyPress, Qt::Key_Plus, Qt::KeypadModifier);
        sendKey(&somewhere, QEvent::KeyPress, Qt::Key_Minus, Qt::KeypadModifier);
        ASSERT_TRUE(keys.keypadPlusDown());
        if (leaving == QEvent::ApplicationStateChange) {
            // A change to the active state is sent first and must leave the keys alone, so the
            // tracker has to look at the new state and not just at the event type.
            QApplicationStateChangeEvent active(Qt::ApplicationActive);
            QApplication::sendEvent(qApp, &active);
            EXPECT_TRUE(keys.keypadPlusDown());
            QApplicationStateChangeEvent inactive(Qt::ApplicationInactive);
            QApplication::sendEvent(qApp, &inactive);
        } else {
            QEvent deactivate(QEvent::ApplicationDeactivate);
            QApplication::sendEvent(qApp, &deactivate);
        }
        EXPECT_FALSE(keys.keypadPlusDown());
        EXPECT_FALSE(keys.keypadMinusDown());
    }
}

TEST_F(ChartWindows, KeyTrackerShiftForTestsAddsToTheRealModifiers)
{
    KeyTracker &keys = KeyTracker::instance();
    // Somebody may be holding Shift while the tests run, so the expected value is the keyboard's
    // actual state instead of a plain false.
    const bool real = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
    keys.setHeldForTest(false, false, true);
    EXPECT_TRUE(keys.shiftDown());
    // The test flags for plus and minus are independent of Shift: both read as held while
    // shiftDown falls back to the real keyboard.
    keys.setHeldForTest(true, true, false);
    EXPECT_EQ(keys.shiftDown(), real);
    EXPECT_TRUE(keys.keypadPlusDown());
    EXPECT_TRUE(keys.keypadMinusDown());
}

} // namespace
