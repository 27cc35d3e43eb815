/*
 * Asks for a lot multiplier as text, from the test hook if one is set or else from an input
 * dialog, and parses it.
 */
#include "lotmultiplierdialog.h"

#include "base/errors.h"
#include "errorpresenter.h"

#include <QInputDialog>
#include <QLineEdit>

namespace qv {

namespace {

LotMultiplierHook &hook()
{
    static LotMultiplierHook h;
    return h;
}

} // namespace

void setLotMultiplierHook(LotMultiplierHook h)
{
    hook() = std::move(h);
}

std::optional<LotMultiplier> askLotMultiplier(QWidget *parent, const LotMultiplier &current, int testCount)
{
    // Empty means cancelled; an accepted empty text is still a value and goes to the parser.
    std::optional<QString> text;
    if (hook()) {
        text = hook()();
    } else {
        bool ok = false;
        const QString typed = QInputDialog::getText(
            parent, QStringLiteral("Множитель лота"),
            QStringLiteral("Множитель объёма и денег сделок (от 0,01 до 100), выбрано тестов: %1").arg(testCount),
            QLineEdit::Normal, current.text(), &ok);
        if (ok)
            text = typed;
    }
    if (!text)
        return std::nullopt;
    // Stays empty if fromText throws inside run().
    std::optional<LotMultiplier> m;
    ErrorPresenter::run([&] { m = LotMultiplier::fromText(*text); });
    return m;
}

} // namespace qv
