#pragma once

#include "reports/lotmultiplier.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace qv {

// «Множитель лота…»: asks for the multiplier of the selected tests, shown as `current`.
// None when the dialog was cancelled or the text does not read (its error is shown).
std::optional<LotMultiplier> askLotMultiplier(QWidget *parent, const LotMultiplier &current, int testCount);

// Tests type the answer instead of a user; nullopt cancels.
using LotMultiplierHook = std::function<std::optional<QString>()>;
void setLotMultiplierHook(LotMultiplierHook hook);

} // namespace qv
