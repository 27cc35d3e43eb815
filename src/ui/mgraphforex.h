#pragma once

#include <QWidget>
#include <functional>
#include <memory>

class QTimer;

namespace Ui {
class TForm2;
}

namespace qv {

class Chart;

// The balance chart window: the balance line, the summary figures below it and the zoom
// controls. Its keyboard polling runs from creation, shown or not.
class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);
    ~TForm2() override;

    Chart *chart() const;

    void Button1Click(); // "+"
    void Button2Click(); // "-"
    void Button3Click(); // "100%"
    void Button4Click(); // "?"
    void Timer1Timer();

    static QString helpCaption();
    static QString helpText();
    // Tests receive the help box's caption and text instead of a modal box.
    using HelpBoxHook = std::function<void(const QString &caption, const QString &text)>;
    static void setHelpBoxHook(HelpBoxHook hook);

private:
    std::unique_ptr<Ui::TForm2> ui;
    QTimer *Timer1 = nullptr;
};

} // namespace qv
