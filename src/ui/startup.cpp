#include "startup.h"

#include "formfreqtransact.h"
#include "help.h"
#include "main.h"
#include "mgraphforex.h"

namespace qv {

Windows::Windows() = default;
Windows::Windows(Windows &&) noexcept = default;
Windows &Windows::operator=(Windows &&) noexcept = default;
// The main window refers to the others, so it goes first.
Windows::~Windows()
{
    form1.reset();
}

Windows createWindows()
{
    Windows w;
    w.form1 = std::make_unique<TForm1>();
    w.form2 = std::make_unique<TForm2>();
    w.form3 = std::make_unique<TForm3>();
    w.form4 = std::make_unique<TForm4>();
    w.form1->setWindows(w.form2.get(), w.form3.get(), w.form4.get());
    return w;
}

} // namespace qv
