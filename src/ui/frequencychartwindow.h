#pragma once

#include <QWidget>
#include <memory>

class QTimer;

namespace Ui {
class FrequencyChartWindow;
}

namespace qv {

class Chart;

// The frequency chart window: the coloured bars, the zoom controls and the colour legend.
// Polls the keyboard like the balance chart window and zooms out on any gesture.
class FrequencyChartWindow : public QWidget {
    Q_OBJECT
public:
    explicit FrequencyChartWindow(QWidget *parent = nullptr);
    ~FrequencyChartWindow() override;

    Chart *chart() const;

    void zoomIn();  // "+"
    void zoomOut(); // "-"
    void showAll(); // "100%"
    void pollKeys();
    void zoomOutOnGesture();

    // The legend picture: four colour squares on a light grey ground.
    static QPixmap legendPixmap();

protected:
    bool event(QEvent *event) override;

private:
    std::unique_ptr<Ui::FrequencyChartWindow> ui;
    QTimer *m_keyTimer = nullptr;
};

} // namespace qv
