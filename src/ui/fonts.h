#pragma once

namespace qv {

// The windows are laid out for narrow Windows fonts ("MS Sans Serif", "Tahoma"); where those
// are missing, narrow substitutes keep the captions inside their places. Idempotent; every
// window calls it before it lays out its labels.
void installFontSubstitutes();

} // namespace qv
