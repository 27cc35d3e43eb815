/*
 * Wires the zoom and help buttons to a line chart and polls the keyboard on a timer. Buttons call
 * the window's own methods, which act on Chart1, while each timer tick passes the same chart to
 * pollChartKeys, so both ways of control work on one chart. Filling the chart is left to callers,
 * who reach it through chart(). Help goes to a hook shared by all these windows when one is set,
 * and to a modal box otherwise.
 */
#include "balancechartwindow.h"

#include "chart.h"
#include "chartexport.h"
#include "fonts.h"
#include "ui_balancechartwindow.h"

#include <QMessageBox>
#include <QTimer>

namespace qv {

namespace {
BalanceChartWindow::HelpBoxHook &helpBoxHook()
{
    // Created on first use and kept until the program ends; empty until a hook is set.
    static BalanceChartWindow::HelpBoxHook hook;
    return hook;
}
} // namespace

BalanceChartWindow::BalanceChartWindow(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::BalanceChartWindow>())
{
    installFontSubstitutes();
    ui->setupUi(this);
    // Designer fonts carry no pixel size; the children inherit this one.
    QFont windowFont = font();
    windowFont.setPixelSize(11);
    setFont(windowFont);
    // Labels fit their text.
    for (QLabel *label : findChildren<QLabel *>())
        label->adjustSize();

    ui->Chart1->setStyle(Chart::Style::Line);
    ui->Chart1->setLeftAxisTitle(QStringLiteral("Баланс"));

    connect(ui->Button1, &QPushButton::clicked, this, &BalanceChartWindow::zoomIn);
    connect(ui->Button2, &QPushButton::clicked, this, &BalanceChartWindow::zoomOut);
    connect(ui->Button3, &QPushButton::clicked, this, &BalanceChartWindow::showAll);
    connect(ui->Button4, &QPushButton::clicked, this, &BalanceChartWindow::showHelp);

    addChartExport(this, ui->Chart1);

    // The window owns the timer, so polling ends with the window. A tick comes about every 10 ms,
    // so pollKeys has to stay cheap.
    m_keyTimer = new QTimer(this);
    m_keyTimer->setObjectName(QStringLiteral("Timer1"));
    m_keyTimer->setInterval(10);
    connect(m_keyTimer, &QTimer::timeout, this, &BalanceChartWindow::pollKeys);
    m_keyTimer->start();
}

// Here the form's class is complete, which unique_ptr needs to delete it.
BalanceChartWindow::~BalanceChartWindow() = default;

Chart *BalanceChartWindow::chart() const
{
    return ui->Chart1;
}

void BalanceChartWindow::zoomIn()
{
    ui->Chart1->setAnimatedZoom(true);
    ui->Chart1->zoomPercent(105);
}

void BalanceChartWindow::zoomOut()
{
    ui->Chart1->setAnimatedZoom(true);
    ui->Chart1->zoomPercent(95);
}

void BalanceChartWindow::showAll()
{
    // Each axis has its own automatic setting, so both are reset.
    ui->Chart1->setAutomatic(Chart::Axis::Bottom);
    ui->Chart1->setAutomatic(Chart::Axis::Left);
}

QString BalanceChartWindow::helpCaption()
{
    return QStringLiteral("Помощь");
}

QString BalanceChartWindow::helpText()
{
    return QStringLiteral("Для масштабирования используйте кнопки \"NUM+\" и \"NUM-\". "
                          "Что-бы вернуть все в исходное положение нажмите клавишу \"SHIFT\"");
}

void BalanceChartWindow::setHelpBoxHook(HelpBoxHook hook)
{
    helpBoxHook() = std::move(hook);
}

void BalanceChartWindow::showHelp()
{
    // With a hook set no box opens, so the call returns without waiting for a user; exec below
    // blocks until the box is closed.
    if (helpBoxHook()) {
        helpBoxHook()(helpCaption(), helpText());
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, helpCaption(), helpText(), QMessageBox::Ok);
    box.exec();
}

void BalanceChartWindow::pollKeys()
{
    pollChartKeys(ui->Chart1);
}

} // namespace qv
