#pragma once

#include "colour.h"

#include <QPushButton>

namespace qv {

// A flat button with a glyph at its left, its own face and frame colours, and hot tracking.
class GlyphButton : public QPushButton {
    Q_OBJECT
public:
    explicit GlyphButton(QWidget *parent = nullptr);

    static constexpr TColor kFace = clGreen;
    static constexpr TColor kFrame{0x743C00};
    static constexpr TColor kHighlight = clBlack;
    static constexpr TColor kTextHighlight = clTeal;
    static constexpr TColor kTextShadow = clMedGray;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hot = false;
};

} // namespace qv
