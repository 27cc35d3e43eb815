#pragma once

#include <QIcon>
#include <QPixmap>

namespace qv {

// Pictures drawn by the program itself, so nothing is loaded at start.
QPixmap applicationIconPixmap(int size);
QIcon applicationIcon();
QPixmap informationGlyph(bool enabled);
// Three bars and a line: the portfolio analysis.
QPixmap analysisGlyph(bool enabled);
QPixmap portfolioSearchGlyph(bool enabled);
QPixmap logoPixmap();

} // namespace qv
