#pragma once

#include <memory>

namespace qv {

class MainWindow;
class BalanceChartWindow;
class AboutWindow;
class FrequencyChartWindow;

// The four windows, created once in this order; only the main window is shown by the caller.
struct Windows {
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<BalanceChartWindow> balanceWindow;
    std::unique_ptr<AboutWindow> aboutWindow;
    std::unique_ptr<FrequencyChartWindow> frequencyWindow;

    Windows();
    Windows(Windows &&) noexcept;
    Windows &operator=(Windows &&) noexcept;
    ~Windows();
};

Windows createWindows();

} // namespace qv
