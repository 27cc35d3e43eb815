#pragma once

#include <memory>

namespace qv {

class TForm1;
class TForm2;
class TForm3;
class TForm4;

// The four windows, created once in this order; only the main window is shown by the caller.
struct Windows {
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TForm3> form3;
    std::unique_ptr<TForm4> form4;

    Windows();
    Windows(Windows &&) noexcept;
    Windows &operator=(Windows &&) noexcept;
    ~Windows();
};

Windows createWindows();

} // namespace qv
