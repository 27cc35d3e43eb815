#pragma once

#include <QObject>

namespace qv {

// Whether the keys the chart windows poll are held down now, whichever of our windows has
// the focus. One instance, filtering the application's events.
class KeyTracker : public QObject {
    Q_OBJECT
public:
    static KeyTracker &instance();

    bool keypadPlusDown() const;
    bool keypadMinusDown() const;
    bool shiftDown() const;

    // Tests press and release keys without a real keyboard.
    void setHeldForTest(bool plus, bool minus, bool shift);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KeyTracker();
    void forgetHeldKeys();

    bool m_plus = false;
    bool m_minus = false;
    bool m_shiftForTest = false;
};

} // namespace qv
