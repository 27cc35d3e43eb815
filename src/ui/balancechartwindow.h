#pragma once

#include <QWidget>
#include <functional>
#include <memory>

class QTimer;

namespace Ui {
class BalanceChartWindow;
}

namespace qv {

class Chart;

// The balance chart window: the balance line, the summary figures below it and the zoom
// controls. Its keyboard polling runs from creation, shown or not.
class BalanceChartWindow : public QWidget {
    Q_OBJECT
public:
    explicit BalanceChartWindow(QWidget *parent = nullptr);
    ~BalanceChartWindow() override;

    Chart *chart() const;

    void zoomIn();   // "+"
    void zoomOut();  // "-"
    void showAll();  // "100%"
    void showHelp(); // "?"
    void pollKeys();

    static QString helpCaption();
    static QString helpText();
    // Tests receive the help box's caption and text instead of a modal box.
    using HelpBoxHook = std::function<void(const QString &caption, const QString &text)>;
    static void setHelpBoxHook(HelpBoxHook hook);

private:
    std::unique_ptr<Ui::BalanceChartWindow> ui;
    QTimer *m_keyTimer = nullptr;
};

} // namespace qv
