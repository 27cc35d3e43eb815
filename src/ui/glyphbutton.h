#pragma once

#include "base/colour.h"

#include <QPushButton>
#include <functional>

namespace qv {

// A flat button with a glyph at its left, its own face and frame colours, and hot tracking.
class GlyphButton : public QPushButton {
    Q_OBJECT
public:
    explicit GlyphButton(QWidget *parent = nullptr);
    // The picture at the left, enabled or not; the information glyph unless set.
    void setGlyph(std::function<QPixmap(bool enabled)> glyph) { m_glyph = std::move(glyph); }

    static constexpr Colour kFace = clGreen;
    static constexpr Colour kFrame{0x743C00};
    static constexpr Colour kHighlight = clBlack;
    static constexpr Colour kTextHighlight = clTeal;
    static constexpr Colour kTextShadow = clMedGray;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hot = false;
    std::function<QPixmap(bool)> m_glyph;
};

} // namespace qv
