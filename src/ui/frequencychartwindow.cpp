/*
 * Combines a bar chart, its zoom buttons and a colour legend in one window, with all wiring done
 * in the constructor. Clicks, gestures and a repeating key timer each lead to a short method that
 * acts on ui->Chart1, so the window itself stores nothing about the current view. Gestures take
 * their own path: event() picks them out, zooms, and accepts them, while other events go on to
 * QWidget.
 */
#include "frequencychartwindow.h"

#include "chart.h"
#include "chartexport.h"
#include "fonts.h"
#include "ui_frequencychartwindow.h"

#include <QGestureEvent>
#include <QPainter>
#include <QTimer>

namespace qv {

FrequencyChartWindow::FrequencyChartWindow(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::FrequencyChartWindow>())
{
    installFontSubstitutes();
    // The widgets exist only after this call; the font, label, chart and signal steps below depend
    // on it.
    ui->setupUi(this);
    // Designer fonts carry no pixel size; the children inherit this one.
    QFont windowFont = font();
    windowFont.setPixelSize(11);
    setFont(windowFont);
    // Labels fit their text.
    for (QLabel *label : {ui->Label2, ui->RzLabel1, ui->RzLabel2, ui->RzLabel3, ui->RzLabel4})
        label->adjustSize();

    ui->Chart1->setStyle(Chart::Style::Bar);
    ui->Image1->setPixmap(legendPixmap());

    connect(ui->Button1, &QPushButton::clicked, this, &FrequencyChartWindow::zoomIn);
    connect(ui->Button2, &QPushButton::clicked, this, &FrequencyChartWindow::zoomOut);
    connect(ui->Button3, &QPushButton::clicked, this, &FrequencyChartWindow::showAll);

    setAttribute(Qt::WA_AcceptTouchEvents);
    // Without a grab for its type, a gesture never reaches event().
    for (Qt::GestureType type :
         {Qt::TapGesture, Qt::TapAndHoldGesture, Qt::PanGesture, Qt::PinchGesture, Qt::SwipeGesture})
        grabGesture(type);

    addChartExport(this, ui->Chart1);

    // Owned by the window through the parent pointer. It runs for the window's whole life and
    // calls pollKeys about a hundred times a second.
    m_keyTimer = new QTimer(this);
    m_keyTimer->setObjectName(QStringLiteral("Timer1"));
    m_keyTimer->setInterval(10);
    connect(m_keyTimer, &QTimer::timeout, this, &FrequencyChartWindow::pollKeys);
    m_keyTimer->start();
}

// The deletion of ui needs the complete generated type, which the header only declares.
FrequencyChartWindow::~FrequencyChartWindow() = default;

Chart *FrequencyChartWindow::chart() const
{
    return ui->Chart1;
}

QPixmap FrequencyChartWindow::legendPixmap()
{
    QPixmap picture(30, 125);
    picture.fill(QColor(0xC0, 0xC0, 0xC0));
    QPainter painter(&picture);
    const struct {
        int top;
        QColor colour;
    } squares[] = {{13, QColor(0, 255, 0)},
                   {41, QColor(255, 0, 0)},
                   {69, QColor(255, 255, 0)},
                   {96, QColor(255, 187, 72)}};
    // The squares are 17 by 16 pixels; the lowest covers y 96 to 111 and so fits the picture's
    // height of 125.
    for (const auto &s : squares)
        painter.fillRect(QRect(5, s.top, 17, 16), s.colour);
    return picture;
}

void FrequencyChartWindow::zoomIn()
{
    ui->Chart1->setAnimatedZoom(true);
    ui->Chart1->zoomPercent(105);
}

void FrequencyChartWindow::zoomOut()
{
    ui->Chart1->setAnimatedZoom(true);
    ui->Chart1->zoomPercent(95);
}

void FrequencyChartWindow::showAll()
{
    // Each axis has its own automatic setting, so both have to be set.
    ui->Chart1->setAutomatic(Chart::Axis::Bottom);
    ui->Chart1->setAutomatic(Chart::Axis::Left);
}

void FrequencyChartWindow::pollKeys()
{
    pollChartKeys(ui->Chart1);
}

void FrequencyChartWindow::zoomOutOnGesture()
{
    ui->Chart1->setAnimatedZoom(true);
    ui->Chart1->zoomPercent(99);
}

bool FrequencyChartWindow::event(QEvent *event)
{
    // Only gesture events are handled here. Returning true for them ends their handling, so the
    // base class does not see them.
    if (event->type() != QEvent::Gesture)
        return QWidget::event(event);
    zoomOutOnGesture();
    // The rest of a gesture reaches only a widget that took its start.
    auto *gestures = static_cast<QGestureEvent *>(event);
    for (QGesture *g : gestures->gestures())
        if (!gestures->isAccepted(g))
            gestures->accept(g);
    return true;
}

} // namespace qv
