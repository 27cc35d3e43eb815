/*
 * Saves a chart as a PNG or PDF file, with an optional title line on top. drawChart does what
 * needs the UI thread and yields a DrawnChart that no longer depends on the widget;
 * writeChartImage encodes and writes it on any thread. saveChartImage runs both in one go, while
 * saveChartImageAs asks for a file name and leaves the writing to the chart's JobRunner.
 * addChartExport connects that to a menu entry and a shortcut.
 */
#include "chartexport.h"

#include "chart.h"
#include "errorpresenter.h"
#include "filedialogs.h"
#include "jobrunner.h"
#include "output/savefile.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <qcustomplot.h>

namespace qv {

namespace {

// Returned by reference, so setImageSaveHook and saveChartImageAs work on the same object. While
// it is empty, the real dialog runs.
ImageSaveHook &imageSaveHook()
{
    static ImageSaveHook hook;
    return hook;
}

const QString &pngFilter()
{
    static const QString f = QStringLiteral("Изображение PNG (*.png)");
    return f;
}

// The dialog's selected filter is compared with this very string to find the kind, so both uses
// must take it from here.
const QString &pdfFilter()
{
    static const QString f = QStringLiteral("Документ PDF (*.pdf)");
    return f;
}

// The title lives in a dynamic property, so a plain QCustomPlot can carry one too.
constexpr const char *kTitleProperty = "pictureTitle";

// The height of the title line over a saved picture, none without a title.
int titleHeight(const QCustomPlot *chart)
{
    if (chart->property(kTitleProperty).toString().isEmpty())
        return 0;
    return QFontMetrics(chart->font()).height() + 8;
}

// Draws nothing without a title. The text keeps 6 pixels free at both sides, hence width - 12, and
// is cut with an ellipsis if longer; the painter's state is restored for the caller.
void drawTitle(QPainter &painter, const QCustomPlot *chart, int width)
{
    const int height = titleHeight(chart);
    if (height == 0)
        return;
    painter.save();
    painter.fillRect(QRect(0, 0, width, height), Qt::white);
    painter.setFont(chart->font());
    painter.setPen(Qt::black);
    const QString title = chart->property(kTitleProperty).toString();
    painter.drawText(QRect(6, 0, width - 12, height), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(chart->font()).elidedText(title, Qt::ElideRight, width - 12));
    painter.restore();
}

// QCustomPlot's savePng and savePdf open the named file themselves and cannot report why a
// write failed, so the same drawing (toPixmap, toPainter) is made in memory and then written
// through QSaveFile. The drawing needs the UI thread; encoding and writing do not.
std::optional<QByteArray> pngBytes(const QImage &image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return buffer.data();
}

std::optional<QByteArray> pdfBytes(QCustomPlot *chart, QSize size)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block destroys the painter and then the writer before the buffer is read
        // below, so the document is complete by then.
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("Quorvane"));
        writer.setTitle(chart->window()->windowTitle());
        // One device unit per point, so the page is exactly the chart's size.
        writer.setResolution(72);
        // ExactMatch keeps the page from being replaced by a standard size of nearly the same
        // dimensions.
        QPageLayout layout(QPageSize(QSizeF(size), QPageSize::Point, QString(), QPageSize::ExactMatch),
                           QPageLayout::Portrait, QMarginsF());
        layout.setMode(QPageLayout::FullPageMode);
        if (!writer.setPageLayout(layout))
            return std::nullopt;
        QCPPainter painter;
        if (!painter.begin(&writer))
            return std::nullopt;
        // setMode adds one flag and leaves the others, so both modes apply.
        painter.setMode(QCPPainter::pmVectorized);
        painter.setMode(QCPPainter::pmNoCaching);
        // The title line on top, the chart in the rest of the page.
        drawTitle(painter, chart, size.width());
        const int title = titleHeight(chart);
        painter.translate(0, title);
        chart->toPainter(&painter, size.width(), size.height() - title);
        if (!painter.end())
            return std::nullopt;
    }
    return buffer.data();
}

// A chart drawn on the UI thread, to be encoded and written on any thread.
struct DrawnChart {
    ImageKind kind = ImageKind::Png;
    QImage image;                  // PNG
    // Empty for a PNG and also when the PDF could not be made; writeChartImage reports the latter
    // as a failure.
    std::optional<QByteArray> pdf; // PDF
};

// A PDF is complete after this, while a PNG is still bare pixels, so its encoding can run
// elsewhere.
DrawnChart drawChart(QCustomPlot *chart, ImageKind kind, QSize size)
{
    DrawnChart drawn;
    drawn.kind = kind;
    if (kind == ImageKind::Png) {
        const int title = titleHeight(chart);
        // The title takes its height from the chart, not from the picture: for 800 x 600 and a
        // title of 24, the chart is drawn at 800 x 576 and placed at y = 24.
        drawn.image = chart->toPixmap(size.width(), size.height() - title, 1.0).toImage();
        if (title > 0) {
            QImage whole(size, QImage::Format_ARGB32_Premultiplied);
            whole.fill(Qt::white);
            QPainter painter(&whole);
            drawTitle(painter, chart, size.width());
            painter.drawImage(0, title, drawn.image);
            // The painter has to let go of the image before it is moved away.
            painter.end();
            drawn.image = std::move(whole);
        }
    } else
        drawn.pdf = pdfBytes(chart, size);
    return drawn;
}

// An empty result means success, otherwise it holds the reason to show to the user.
std::optional<QString> writeChartImage(const DrawnChart &drawn, const QString &path)
{
    const std::optional<QByteArray> bytes = drawn.kind == ImageKind::Png ? pngBytes(drawn.image) : drawn.pdf;
    if (!bytes)
        return QStringLiteral("не удалось построить изображение");
    return saveWholeFile(path, *bytes);
}

} // namespace

void setPictureTitle(QCustomPlot *chart, const QString &title)
{
    chart->setProperty(kTitleProperty, title);
}

// The larger of window and chart in each direction: a window of 640 x 480 with a chart of 700 x
// 400 gives 700 x 480.
QSize chartExportSize(const QCustomPlot *chart)
{
    return chart->window()->size().expandedTo(chart->size());
}

// Draws and writes before returning, so it must be called on the UI thread.
std::optional<QString> saveChartImage(QCustomPlot *chart, const QString &path, ImageKind kind, QSize size)
{
    return writeChartImage(drawChart(chart, kind, size), path);
}

void setImageSaveHook(ImageSaveHook hook)
{
    imageSaveHook() = std::move(hook);
}

// A Chart brings its own runner. Any other plot gets one as a named child at the first call, found
// again by that name later and deleted with the plot.
JobRunner &chartJobs(QCustomPlot *chart)
{
    if (auto *own = qobject_cast<Chart *>(chart))
        return own->jobs();
    auto *jobs = chart->findChild<JobRunner *>(QStringLiteral("chartJobs"), Qt::FindDirectChildrenOnly);
    if (!jobs) {
        jobs = new JobRunner(chart);
        jobs->setObjectName(QStringLiteral("chartJobs"));
    }
    return *jobs;
}

// False means that a job was still running, the dialog was cancelled or the job was not started. A
// failed write shows up later, as a message.
bool saveChartImageAs(QWidget *parent, QCustomPlot *chart)
{
    JobRunner &jobs = chartJobs(chart);
    if (jobs.isBusy())
        return false;
    QFileDialog dialog(parent, QStringLiteral("Сохранить изображение"));
    setUpSaveDialog(dialog, {{pngFilter(), QStringLiteral("png")}, {pdfFilter(), QStringLiteral("pdf")}});

    std::optional<ImageSaveChoice> choice;
    if (imageSaveHook()) {
        choice = imageSaveHook()(dialog);
    } else if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        const QString path = dialog.selectedFiles().constFirst();
        // A name typed with the other kind's extension gets that kind.
        const QString suffix = QFileInfo(path).suffix().toLower();
        // The typed extension comes before the filter: a name ending in pdf gives a PDF even under
        // the PNG filter, and only other endings leave the choice to the filter.
        const ImageKind kind = suffix == u"pdf"          ? ImageKind::Pdf
            : suffix == u"png"                           ? ImageKind::Png
            : dialog.selectedNameFilter() == pdfFilter() ? ImageKind::Pdf
                                                         : ImageKind::Png;
        choice = ImageSaveChoice{path, kind};
    }
    if (!choice)
        return false;

    saveFolder() = QFileInfo(choice->path).absolutePath();
    // The capture is evaluated right here, so the chart is drawn on the calling thread before the
    // job starts, and the job touches only its own copies.
    return jobs.start(JobKind::SaveChart, WorkPhase::Writing, 0,
                      [drawn = drawChart(chart, choice->kind, chartExportSize(chart)),
                       path = choice->path]() -> JobRunner::Effects {
                          const std::optional<QString> reason = writeChartImage(drawn, path);
                          if (!reason)
                              return {};
                          // The message is handed back as an effect instead of being shown from
                          // inside the job.
                          return [path, reason] {
                              ErrorPresenter::show(QStringLiteral("Не удалось сохранить файл \"%1\": %2")
                                                       .arg(QDir::toNativeSeparators(path), *reason));
                          };
                      });
}

void addChartExport(QWidget *window, QCustomPlot *chart)
{
    auto *save = new QAction(QStringLiteral("Сохранить изображение…"), chart);
    save->setObjectName(QStringLiteral("saveImageAction"));
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    save->setShortcutContext(Qt::WindowShortcut);
    // With window as the context, the connection ends when the window goes. The action belongs to
    // the chart, so it can't outlive the captured pointer.
    QObject::connect(save, &QAction::triggered, window, [window, chart] { saveChartImageAs(window, chart); });
    // The chart's action list feeds the context menu under the policy set below and also makes the
    // shortcut work.
    chart->addAction(save);
    chart->setContextMenuPolicy(Qt::ActionsContextMenu);
}

} // namespace qv
