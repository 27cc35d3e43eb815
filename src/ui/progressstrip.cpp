/*
 * Shows a caption, a bar and a cancel button while a job runs, and stays hidden when the job ends
 * quickly. start() arms a single-shot timer whose timeout shows the widget, setProgress() fills it
 * whether or not it is visible yet, and finish() stops the timer and hides it. follow() ties these
 * to a JobRunner's signals and sends the button's click back to its cancel().
 */
#include "progressstrip.h"

#include "jobrunner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace qv {

ProgressStrip::ProgressStrip(QWidget *parent)
    : QWidget(parent), m_caption(new QLabel(this)), m_bar(new QProgressBar(this)),
      m_cancel(new QPushButton(QStringLiteral("Отмена"), this)), m_delay(new QTimer(this))
{
    setObjectName(QStringLiteral("ProgressStrip"));
    m_caption->setObjectName(QStringLiteral("ProgressCaption"));
    m_bar->setObjectName(QStringLiteral("ProgressBar"));
    m_cancel->setObjectName(QStringLiteral("CancelButton"));

    QFont bold = m_caption->font();
    bold.setBold(true);
    m_caption->setFont(bold);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(16);
    // The caption comes first: «Чтение отчётов 1000/1001» needs most of the strip.
    m_bar->setMinimumWidth(24);
    m_cancel->setFixedSize(64, 22);
    m_cancel->setToolTip(QStringLiteral("Отменить (Esc)"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_caption);
    row->addWidget(m_bar, 1);
    row->addWidget(m_cancel);

    m_delay->setSingleShot(true);
    m_delay->setInterval(showDelayMs);
    connect(m_delay, &QTimer::timeout, this, &QWidget::show);
    connect(m_cancel, &QPushButton::clicked, this, &ProgressStrip::cancelRequested);
    hide();
}

void ProgressStrip::start()
{
    m_caption->clear();
    m_bar->setRange(0, 0);
    m_delay->start();
}

void ProgressStrip::setProgress(const QString &caption, qint64 done, qint64 total)
{
    m_caption->setText(caption);
    // The bar counts in ints: a larger count shows as a share in thousandths.
    const bool scaled = total > std::numeric_limits<int>::max();
    // With 2,500,000,000 of 5,000,000,000 done, the range is 0–1000 and the value 500. A negative
    // total becomes 0, and the range 0–0 is Qt's busy indicator. The division below never meets a
    // zero total, because scaling needs one above the int maximum.
    m_bar->setRange(0, scaled ? 1000 : int(std::max<qint64>(total, 0)));
    m_bar->setValue(scaled ? int(done * 1000 / total) : int(done));
}

void ProgressStrip::follow(JobRunner *jobs)
{
    connect(jobs, &JobRunner::jobStarted, this, &ProgressStrip::start);
    connect(jobs, &JobRunner::progressed, this, &ProgressStrip::setProgress);
    connect(jobs, &JobRunner::jobFinished, this, &ProgressStrip::finish);
    connect(this, &ProgressStrip::cancelRequested, jobs, &JobRunner::cancel);
}

void ProgressStrip::finish()
{
    // Without this, a job that ends inside the delay would still bring the strip up afterwards.
    m_delay->stop();
    hide();
    // Nothing of a finished command lingers, not even in a hidden caption.
    m_caption->clear();
}

} // namespace qv
