/*
 * Keeps two flags telling whether the keypad's plus and minus are held, fed by an event filter on
 * the application object, for callers to poll. They are cleared when the application stops being
 * active; Shift is asked from the platform at each call. The filter exists from the first
 * instance() call, so keys pressed earlier are not known.
 */
#include "keytracker.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>

namespace qv {

KeyTracker &KeyTracker::instance()
{
    // The application object owns the tracker; QPointer turns null when it deletes it, so a later
    // application gets a new one.
    static QPointer<KeyTracker> tracker;
    if (!tracker)
        tracker = new KeyTracker;
    return *tracker;
}

KeyTracker::KeyTracker() : QObject(QCoreApplication::instance())
{
    QCoreApplication::instance()->installEventFilter(this);
}

bool KeyTracker::keypadPlusDown() const
{
    return m_plus;
}

bool KeyTracker::keypadMinusDown() const
{
    return m_minus;
}

bool KeyTracker::shiftDown() const
{
    return m_shiftForTest || QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

void KeyTracker::setHeldForTest(bool plus, bool minus, bool shift)
{
    m_plus = plus;
    m_minus = minus;
    m_shiftForTest = shift;
}

void KeyTracker::forgetHeldKeys()
{
    m_plus = false;
    m_minus = false;
}

bool KeyTracker::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Auto-repeat can send releases while the key is still held, and the main row's plus and
        // minus carry no keypad modifier: both are ignored.
        if (key->isAutoRepeat() || !key->modifiers().testFlag(Qt::KeypadModifier))
            break;
        const bool down = event->type() == QEvent::KeyPress;
        if (key->key() == Qt::Key_Plus)
            m_plus = down;
        else if (key->key() == Qt::Key_Minus)
            m_minus = down;
        break;
    }
    case QEvent::ApplicationStateChange:
        // A key released while another program has the keyboard never reaches us.
        if (static_cast<QApplicationStateChangeEvent *>(event)->applicationState() != Qt::ApplicationActive)
            forgetHeldKeys();
        break;
    case QEvent::ApplicationDeactivate:
        forgetHeldKeys();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qv
