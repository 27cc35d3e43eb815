#include "startup.h"

#include "formfreqtransact.h"
#include "help.h"
#include "main.h"
#include "mgraphforex.h"

#include <QFont>
#include <QStringList>

namespace qv {

Windows::Windows() = default;
Windows::Windows(Windows &&) noexcept = default;
Windows &Windows::operator=(Windows &&) noexcept = default;
// The main window refers to the others, so it goes first.
Windows::~Windows()
{
    form1.reset();
}

namespace {
// The windows are laid out for narrow Windows fonts; these keep the captions inside their
// places where the Windows fonts are missing.
void installFontSubstitutes()
{
    const QStringList narrow{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans Condensed"),
                             QStringLiteral("DejaVu Sans")};
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), narrow);
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), narrow);
}
} // namespace

Windows createWindows()
{
    installFontSubstitutes();
    Windows w;
    w.form1 = std::make_unique<TForm1>();
    w.form2 = std::make_unique<TForm2>();
    w.form3 = std::make_unique<TForm3>();
    w.form4 = std::make_unique<TForm4>();
    w.form1->setWindows(w.form2.get(), w.form3.get(), w.form4.get());
    return w;
}

} // namespace qv
