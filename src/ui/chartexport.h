#pragma once

#include <QSize>
#include <QString>
#include <functional>
#include <optional>

class QCustomPlot;
class QFileDialog;
class QWidget;

namespace qv {

class JobRunner;

enum class ImageKind { Png, Pdf };

struct ImageSaveChoice {
    QString path;
    ImageKind kind = ImageKind::Png;
};

// Gives the chart window a context menu entry "Сохранить изображение…" on its chart and the
// shortcut Ctrl+S, both running saveChartImageAs.
void addChartExport(QWidget *window, QCustomPlot *chart);

// Asks for the file and the kind (PNG or PDF) in Qt's own dialog, which confirms replacing an
// existing file, draws the chart and writes it as a job of chartJobs(chart), off the UI
// thread; shows the system's reason when the write fails. False when the dialog was
// cancelled or a save of this chart still runs.
bool saveChartImageAs(QWidget *parent, QCustomPlot *chart);
// The job runner that writes the chart's pictures: the chart's own.
JobRunner &chartJobs(QCustomPlot *chart);

// Writes the chart as the chart draws itself, at size (pixels for PNG, points for PDF),
// through a temporary file renamed over path only when complete. The system's reason on
// failure.
std::optional<QString> saveChartImage(QCustomPlot *chart, const QString &path, ImageKind kind, QSize size);

// A line saved over the chart in its pictures, so that a picture shared alone still says what
// it shows (the screen shows no such line). Empty: none. The picture keeps its size.
void setPictureTitle(QCustomPlot *chart, const QString &title);

// The size an exported picture has: the chart's window, or the chart if that is larger.
QSize chartExportSize(const QCustomPlot *chart);

// Tests answer the dialog instead of a user: it comes set up, not shown; nullopt cancels.
using ImageSaveHook = std::function<std::optional<ImageSaveChoice>(QFileDialog &dialog)>;
void setImageSaveHook(ImageSaveHook hook);

} // namespace qv
