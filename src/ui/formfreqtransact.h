#pragma once

#include <QWidget>
#include <memory>

class QTimer;

namespace Ui {
class TForm4;
}

namespace qv {

class Chart;

// The frequency chart window: the coloured bars, the zoom controls and the colour legend.
// Polls the keyboard like the balance chart window and zooms out on any gesture.
class TForm4 : public QWidget {
    Q_OBJECT
public:
    explicit TForm4(QWidget *parent = nullptr);
    ~TForm4() override;

    Chart *chart() const;

    void Button1Click(); // "+"
    void Button2Click(); // "-"
    void Button3Click(); // "100%"
    void Timer1Timer();
    void FormGesture();

    // The legend picture: four colour squares on a light grey ground.
    static QPixmap legendPixmap();

protected:
    bool event(QEvent *event) override;

private:
    std::unique_ptr<Ui::TForm4> ui;
    QTimer *Timer1 = nullptr;
};

} // namespace qv
