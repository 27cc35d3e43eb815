/*
 * Fills in a bar chart window once, in the constructor, and afterwards only reacts: to button
 * clicks, to a 10 ms timer that hands the chart to pollChartKeys, and to gestures caught in
 * event(). All of these act on the one ui->Chart1, and the window keeps no zoom state of its own.
 * The zoom steps switch animated zoom on before they call ZoomPercent, and the third button sets
 * the bottom and left axes to automatic.
 */
#include "formfreqtransact.h"

#include "chart.h"
#include "fonts.h"
#include "ui_formfreqtransact.h"

#include <QGestureEvent>
#include <QPainter>
#include <QTimer>

namespace qv {

TForm4::TForm4(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TForm4>())
{
    installFontSubstitutes();
    // Creates the child widgets, so every ui-> access has to come after it.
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

    connect(ui->Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm4::Button2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm4::Button3Click);

    setAttribute(Qt::WA_AcceptTouchEvents);
    // Qt delivers gesture events only for the types grabbed here, and event() treats all five
    // alike.
    for (Qt::GestureType type : {Qt::TapGesture, Qt::TapAndHoldGesture, Qt::PanGesture,
                                 Qt::PinchGesture, Qt::SwipeGesture})
        grabGesture(type);

    // The window is the timer's parent and deletes it. Polling begins at construction, whether or
    // not the window is shown.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, &TForm4::Timer1Timer);
    Timer1->start();
}

// Defined where the generated ui header is included, because unique_ptr needs the complete
// Ui::TForm4 to delete it.
TForm4::~TForm4() = default;

Chart *TForm4::chart() const { return ui->Chart1; }

QPixmap TForm4::legendPixmap()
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
    for (const auto &s : squares)
        painter.fillRect(QRect(5, s.top, 17, 16), s.colour);
    return picture;
}

void TForm4::Button1Click()
{
    ui->Chart1->setAnimatedZoom(true);
    ui->Chart1->ZoomPercent(105);
}

void TForm4::Button2Click()
{
    ui->Chart1->setAnimatedZoom(true);
    ui->Chart1->ZoomPercent(95);
}

void TForm4::Button3Click()
{
    ui->Chart1->setAutomatic(Chart::Axis::Bottom);
    ui->Chart1->setAutomatic(Chart::Axis::Left);
}

void TForm4::Timer1Timer() { pollChartKeys(ui->Chart1); }

void TForm4::FormGesture()
{
    // One gesture can send several events, and each of them comes through here again.
    ui->Chart1->setAnimatedZoom(true);
    ui->Chart1->ZoomPercent(99);
}

bool TForm4::event(QEvent *event)
{
    if (event->type() != QEvent::Gesture)
        return QWidget::event(event);
    FormGesture();
    // The rest of a gesture reaches only a widget that took its start.
    auto *gestures = static_cast<QGestureEvent *>(event);
    for (QGesture *g : gestures->gestures())
        if (!gestures->isAccepted(g))
            gestures->accept(g);
    return true;
}

} // namespace qv
