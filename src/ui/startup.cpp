/*
 * Creates the four windows and hands the main one raw pointers to the other three, which the
 * returned struct owns.
 */
#include "startup.h"

#include "aboutwindow.h"
#include "balancechartwindow.h"
#include "frequencychartwindow.h"
#include "mainwindow.h"

namespace qv {

// Defined here, where the window classes are complete, because unique_ptr needs that to delete
// them.
Windows::Windows() = default;
Windows::Windows(Windows &&) noexcept = default;
Windows &Windows::operator=(Windows &&) noexcept = default;
// The main window refers to the others, so it goes first.
Windows::~Windows()
{
    mainWindow.reset();
}

Windows createWindows()
{
    Windows w;
    w.mainWindow = std::make_unique<MainWindow>();
    w.balanceWindow = std::make_unique<BalanceChartWindow>();
    w.aboutWindow = std::make_unique<AboutWindow>();
    w.frequencyWindow = std::make_unique<FrequencyChartWindow>();
    w.mainWindow->setWindows(w.balanceWindow.get(), w.aboutWindow.get(), w.frequencyWindow.get());
    return w;
}

} // namespace qv
