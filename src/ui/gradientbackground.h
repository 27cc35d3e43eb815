#pragma once

#include "base/colour.h"

#include <QWidget>

namespace qv {

// Horizontal colour bands painted behind the main window's controls.
class GradientBackground : public QWidget {
    Q_OBJECT
public:
    enum class Mode {
        EdgesToMiddle, // edge colour at top and bottom, middle colour along the centre line
        TopToBottom,   // edge colour at the top, middle colour at the bottom
    };

    explicit GradientBackground(QWidget *parent = nullptr);
    void setMode(Mode mode);
    Mode mode() const { return m_mode; }

    static constexpr Colour kEdge{0x515E5E};
    static constexpr Colour kMiddle = clCream;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Mode m_mode = Mode::EdgesToMiddle;
};

} // namespace qv
