#pragma once

#include <QGroupBox>

namespace qv {

// A group box whose frame is shaded and whose inside lets the background show through.
class GradientGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit GradientGroupBox(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace qv
