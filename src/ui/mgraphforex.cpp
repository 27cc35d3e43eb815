/*
 * Shows a balance line chart with buttons for zooming in, zooming out, resetting the view and
 * showing help. The constructor builds the form, wires the buttons and starts a timer that hands
 * the same chart to pollChartKeys every 10 ms, so buttons and polling act on one shared view.
 */
#include "mgraphforex.h"

#include "chart.h"
#include "fonts.h"
#include "ui_mgraphforex.h"

#include <QMessageBox>
#include <QTimer>

namespace qv {

namespace {
// A function-local static is built on first use, and every form shares the one hook.
TForm2::HelpBoxHook &helpBoxHook()
{
    static TForm2::HelpBoxHook hook;
    return hook;
}
} // namespace

TForm2::TForm2(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TForm2>())
{
    installFontSubstitutes();
    ui->setupUi(this);
    // Designer fonts carry no pixel size; the children inherit this one.
    QFont windowFont = font();
    windowFont.setPixelSize(11);
    // Must precede the loop below: adjustSize measures each label with the font in force at that
    // moment.
    setFont(windowFont);
    // Labels fit their text.
    for (QLabel *label : findChildren<QLabel *>())
        label->adjustSize();

    ui->Chart1->setStyle(Chart::Style::Line);
    ui->Chart1->setLeftAxisTitle(QStringLiteral("Баланс"));

    connect(ui->Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm2::Button3Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TForm2::Button4Click);

    // The form is the timer's parent and deletes it.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, &TForm2::Timer1Timer);
    Timer1->start();
}

// Defined here because unique_ptr needs the complete Ui::TForm2 to delete it.
TForm2::~TForm2() = default;

Chart *TForm2::chart() const { return ui->Chart1; }

void TForm2::Button1Click()
{
    ui->Chart1->setAnimatedZoom(true);
    ui->Chart1->ZoomPercent(105);
}

void TForm2::Button2Click()
{
    ui->Chart1->setAnimatedZoom(true);
    ui->Chart1->ZoomPercent(95);
}

void TForm2::Button3Click()
{
    // No earlier range is stored; resetting means returning both axes to automatic scaling.
    ui->Chart1->setAutomatic(Chart::Axis::Bottom);
    ui->Chart1->setAutomatic(Chart::Axis::Left);
}

QString TForm2::helpCaption() { return QStringLiteral("Помощь"); }

QString TForm2::helpText()
{
    return QStringLiteral("Для масштабирования используйте кнопки \"NUM+\" и \"NUM-\". "
                          "Что-бы вернуть все в исходное положение нажмите клавишу \"SHIFT\"");
}

// Passing an empty hook brings the message box back.
void TForm2::setHelpBoxHook(HelpBoxHook hook) { helpBoxHook() = std::move(hook); }

void TForm2::Button4Click()
{
    if (helpBoxHook()) {
        helpBoxHook()(helpCaption(), helpText());
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, helpCaption(), helpText(), QMessageBox::Ok);
    // Blocks this handler in a nested event loop, in which Timer1 keeps firing.
    box.exec();
}

void TForm2::Timer1Timer() { pollChartKeys(ui->Chart1); }

} // namespace qv
