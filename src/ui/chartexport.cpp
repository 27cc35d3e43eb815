#include "chartexport.h"

#include "csvwriter.h"
#include "errorpresenter.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPdfWriter>
#include <QSaveFile>
#include <cerrno>
#include <qcustomplot.h>

namespace qv {

namespace {

ImageSaveHook &imageSaveHook()
{
    static ImageSaveHook hook;
    return hook;
}

QString &lastSaveFolder()
{
    static QString folder;
    return folder;
}

const QString &pngFilter()
{
    static const QString f = QStringLiteral("Изображение PNG (*.png)");
    return f;
}

const QString &pdfFilter()
{
    static const QString f = QStringLiteral("Документ PDF (*.pdf)");
    return f;
}

// QCustomPlot's savePng and savePdf open the named file themselves and cannot report why a
// write failed, so the same drawing (toPixmap, toPainter) is made in memory and then written
// through QSaveFile.
std::optional<QByteArray> pngBytes(QCustomPlot *chart, QSize size)
{
    const QImage image = chart->toPixmap(size.width(), size.height(), 1.0).toImage();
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
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("Quorvane"));
        writer.setTitle(chart->window()->windowTitle());
        // One device unit per point, so the page is exactly the chart's size.
        writer.setResolution(72);
        QPageLayout layout(QPageSize(QSizeF(size), QPageSize::Point, QString(), QPageSize::ExactMatch),
                           QPageLayout::Portrait, QMarginsF());
        layout.setMode(QPageLayout::FullPageMode);
        if (!writer.setPageLayout(layout))
            return std::nullopt;
        QCPPainter painter;
        if (!painter.begin(&writer))
            return std::nullopt;
        painter.setMode(QCPPainter::pmVectorized);
        painter.setMode(QCPPainter::pmNoCaching);
        chart->toPainter(&painter, size.width(), size.height());
        if (!painter.end())
            return std::nullopt;
    }
    return buffer.data();
}

} // namespace

QSize chartExportSize(const QCustomPlot *chart)
{
    return chart->window()->size().expandedTo(chart->size());
}

std::optional<QString> saveChartImage(QCustomPlot *chart, const QString &path, ImageKind kind, QSize size)
{
    const std::optional<QByteArray> bytes = kind == ImageKind::Png ? pngBytes(chart, size) : pdfBytes(chart, size);
    if (!bytes)
        return QStringLiteral("не удалось построить изображение");
    QSaveFile file(path);
    // Unbuffered, so a failing write reports itself at once with the system's reason.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    errno = 0;
    if (file.write(*bytes) != bytes->size()) {
        const QString reason = writeFailureReason(file);
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

void setImageSaveHook(ImageSaveHook hook)
{
    imageSaveHook() = std::move(hook);
}

bool saveChartImageAs(QWidget *parent, QCustomPlot *chart)
{
    QFileDialog dialog(parent, QStringLiteral("Сохранить изображение"));
    // Qt's own dialog speaks Russian with the program's translations; the desktop's may not.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({pngFilter(), pdfFilter()});
    dialog.setDefaultSuffix(QStringLiteral("png"));
    dialog.setDirectory(lastSaveFolder().isEmpty() ? QDir::homePath() : lastSaveFolder());
    // The default suffix follows the chosen kind.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
        dialog.setDefaultSuffix(filter == pdfFilter() ? QStringLiteral("pdf") : QStringLiteral("png"));
    });

    std::optional<ImageSaveChoice> choice;
    if (imageSaveHook()) {
        choice = imageSaveHook()(dialog);
    } else if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        const QString path = dialog.selectedFiles().constFirst();
        // A name typed with the other kind's extension gets that kind.
        const QString suffix = QFileInfo(path).suffix().toLower();
        const ImageKind kind = suffix == u"pdf" ? ImageKind::Pdf
            : suffix == u"png"                  ? ImageKind::Png
            : dialog.selectedNameFilter() == pdfFilter() ? ImageKind::Pdf
                                                         : ImageKind::Png;
        choice = ImageSaveChoice{path, kind};
    }
    if (!choice)
        return false;

    lastSaveFolder() = QFileInfo(choice->path).absolutePath();
    if (const std::optional<QString> reason = saveChartImage(chart, choice->path, choice->kind, chartExportSize(chart))) {
        ErrorPresenter::show(QStringLiteral("Не удалось сохранить файл \"%1\": %2")
                                 .arg(QDir::toNativeSeparators(choice->path), *reason));
        return false;
    }
    return true;
}

void addChartExport(QWidget *window, QCustomPlot *chart)
{
    auto *save = new QAction(QStringLiteral("Сохранить изображение…"), chart);
    save->setObjectName(QStringLiteral("saveImageAction"));
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    save->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(save, &QAction::triggered, window, [window, chart] { saveChartImageAs(window, chart); });
    chart->addAction(save);
    chart->setContextMenuPolicy(Qt::ActionsContextMenu);
}

} // namespace qv
