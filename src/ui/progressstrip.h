#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace qv {

class JobRunner;

// What the main window shows while a long command runs: what it does, how far it got, and
// "Отмена". It appears only when the work outlasts a short delay, so quick commands never
// flicker.
class ProgressStrip : public QWidget {
    Q_OBJECT
public:
    explicit ProgressStrip(QWidget *parent = nullptr);

    // Starts waiting out the delay.
    void start();
    // What the work does now and how far it got; total 0 means no count is known (a busy bar).
    void setProgress(const QString &caption, qint64 done, qint64 total);
    void finish();
    // Follows a job runner: shown while its job runs, "Отмена" cancels it.
    void follow(JobRunner *jobs);

    static constexpr int showDelayMs = 300;

signals:
    void cancelRequested();

private:
    QLabel *m_caption;
    QProgressBar *m_bar;
    QPushButton *m_cancel;
    QTimer *m_delay;
};

} // namespace qv
