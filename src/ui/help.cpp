/*
 * Shows a small fixed-size window in which Label3 acts as a link. The window installs itself as
 * the label's event filter and turns pointer events there into a colour and cursor change or a
 * click. The address shown and the address opened come from two separate macros. A hook shared by
 * all instances can take the place of the desktop call.
 */
#include "help.h"

#include "chart.h"
#include "fonts.h"
#include "icons.h"
#include "ui_help.h"

#include <QDesktopServices>
#include <QMouseEvent>

namespace qv {

namespace {
TForm3::OpenUrlHook &openUrlHook()
{
    // Created on first use and returned by reference, so the setter and the click handler see the
    // same hook. It is empty until set.
    static TForm3::OpenUrlHook hook;
    return hook;
}
} // namespace

TForm3::TForm3(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TForm3>())
{
    installFontSubstitutes();
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(431, 266);
    QFont windowFont(QStringLiteral("Tahoma"));
    windowFont.setPixelSize(11);
    setFont(windowFont);
    for (QLabel *l : {ui->Label1, ui->Label2, ui->Label3}) {
        QFont f = windowFont;
        f.setPixelSize(13);
        l->setFont(f);
    }
    ui->Image1->setPixmap(logoPixmap());
    ui->Label1->setText(QStringLiteral("Quorvane " QUORVANE_VERSION));
    ui->Label3->setText(shownSiteAddress());
    ui->Label3->installEventFilter(this);
    // Gives the label its resting look, blue text and the normal cursor, from the start.
    Label3MouseLeave();
    // Comes after the fonts and texts are set, since the size depends on both.
    for (QLabel *l : {ui->Label1, ui->Label2, ui->Label3})
        l->adjustSize();
    connect(ui->Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
}

TForm3::~TForm3() = default;

QString TForm3::shownSiteAddress()
{
    return QStringLiteral(QUORVANE_SHOWN_SITE);
}

QUrl TForm3::openedSiteAddress()
{
    return QUrl(QStringLiteral(QUORVANE_OPENED_SITE));
}

void TForm3::setOpenUrlHook(OpenUrlHook hook)
{
    openUrlHook() = std::move(hook);
}

bool TForm3::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->Label3) {
        switch (event->type()) {
        // Without mouse tracking, moves arrive only while a button is held, so Enter is what
        // catches plain hovering.
        case QEvent::MouseMove:
        case QEvent::Enter:
            Label3MouseMove();
            break;
        case QEvent::Leave:
            Label3MouseLeave();
            break;
        case QEvent::MouseButtonRelease: {
            // The label gets the release even if the pointer was dragged off it, so the position
            // check lets a user back out of a click.
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton
                && ui->Label3->rect().contains(mouse->position().toPoint()))
                Label3Click();
            break;
        }
        default:
            break;
        }
    }
    // The filter does not consume the event, so the label still handles it itself.
    return QWidget::eventFilter(watched, event);
}

void TForm3::Label3MouseMove()
{
    QPalette pal = ui->Label3->palette();
    pal.setColor(QPalette::WindowText, toQColor(clRed));
    ui->Label3->setPalette(pal);
    // The hand belongs to the window, so it shows wherever the pointer is over the link.
    setCursor(Qt::PointingHandCursor);
}

void TForm3::Label3MouseLeave()
{
    QPalette pal = ui->Label3->palette();
    pal.setColor(QPalette::WindowText, toQColor(clBlue));
    ui->Label3->setPalette(pal);
    unsetCursor();
}

void TForm3::Label3Click()
{
    const QUrl url = openedSiteAddress();
    if (openUrlHook())
        openUrlHook()(url);
    else
        QDesktopServices::openUrl(url);
}

void TForm3::Button1Click()
{
    close();
}

} // namespace qv
