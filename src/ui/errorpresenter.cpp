/*
 * Puts error texts into a modal box, or into a handler when one is set, and wraps commands so that
 * a PlatformError ends up there.
 */
#include "errorpresenter.h"

#include "base/errors.h"

#include <QApplication>
#include <QMessageBox>

namespace qv {

namespace {
ErrorPresenter::Handler &handler()
{
    static ErrorPresenter::Handler h;
    return h;
}
} // namespace

void ErrorPresenter::show(const QString &message)
{
    const QString text = errorBoxText(message);
    if (handler()) {
        handler()(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok);
    box.exec();
}

void ErrorPresenter::setHandler(Handler h)
{
    handler() = std::move(h);
}

bool ErrorPresenter::run(const std::function<void()> &command)
{
    try {
        command();
        return true;
    } catch (const PlatformError &e) {
        // Other exception types are not caught here and pass on to the caller.
        show(e.message());
    }
    return false;
}

} // namespace qv
