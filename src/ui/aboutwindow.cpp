/*
 * Makes a plain label behave as a link. The constructor fills the form and installs the window as
 * the label's event filter; eventFilter then turns pointer events into the link's colour, the
 * cursor and the opening of the site. The address shown and the address opened come from two
 * separate macros. openSite hands the URL to the hook shared by all these windows when one is set,
 * and to the desktop otherwise.
 */
#include "aboutwindow.h"

#include "chart.h"
#include "fonts.h"
#include "icons.h"
#include "ui_aboutwindow.h"

#include <QDesktopServices>
#include <QMouseEvent>

namespace qv {

namespace {
AboutWindow::OpenUrlHook &openUrlHook()
{
    // Built on first use and shared by every window; an empty function means no hook.
    static AboutWindow::OpenUrlHook hook;
    return hook;
}
} // namespace

AboutWindow::AboutWindow(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::AboutWindow>())
{
    installFontSubstitutes();
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);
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
    // Without this the label's pointer events never reach eventFilter and the link is dead text.
    ui->Label3->installEventFilter(this);
    unhighlightLink();
    // Sizes depend on both font and text, so this has to follow the setting of both.
    for (QLabel *l : {ui->Label1, ui->Label2, ui->Label3})
        l->adjustSize();
    connect(ui->Button1, &QPushButton::clicked, this, &AboutWindow::closeWindow);
}

// Defined here because unique_ptr needs the complete Ui::AboutWindow to delete it, and the header
// only declares that class.
AboutWindow::~AboutWindow() = default;

QString AboutWindow::shownSiteAddress()
{
    return QStringLiteral(QUORVANE_SHOWN_SITE);
}

QUrl AboutWindow::openedSiteAddress()
{
    return QUrl(QStringLiteral(QUORVANE_OPENED_SITE));
}

void AboutWindow::setOpenUrlHook(OpenUrlHook hook)
{
    openUrlHook() = std::move(hook);
}

bool AboutWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->Label3) {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::Enter:
            highlightLink();
            break;
        case QEvent::Leave:
            unhighlightLink();
            break;
        case QEvent::MouseButtonRelease: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // A label that took the press also gets the release when the pointer has left it, so
            // the position is checked: dragging off the link cancels the click.
            if (mouse->button() == Qt::LeftButton && ui->Label3->rect().contains(mouse->position().toPoint()))
                openSite();
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AboutWindow::highlightLink()
{
    QPalette pal = ui->Label3->palette();
    pal.setColor(QPalette::WindowText, toQColor(clRed));
    ui->Label3->setPalette(pal);
    // The hand belongs to the window, so it shows wherever the pointer is over the link.
    setCursor(Qt::PointingHandCursor);
}

void AboutWindow::unhighlightLink()
{
    QPalette pal = ui->Label3->palette();
    pal.setColor(QPalette::WindowText, toQColor(clBlue));
    ui->Label3->setPalette(pal);
    unsetCursor();
}

void AboutWindow::openSite()
{
    const QUrl url = openedSiteAddress();
    if (openUrlHook())
        openUrlHook()(url);
    else
        QDesktopServices::openUrl(url);
}

void AboutWindow::closeWindow()
{
    close();
}

} // namespace qv
