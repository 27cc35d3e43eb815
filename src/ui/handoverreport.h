#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QAbstractItemModel;

namespace qv {

enum class ReportKind { Html, Pdf };

// A report to hand over, built section by section on the user-interface thread: headings,
// paragraphs, tables copied from the windows' models (texts, bold, background colours as
// shown) and pictures. Written as one self-contained HTML file (pictures as PNG data URIs,
// no other reference) or as a PDF of A4 pages laid out from the same HTML.
class HandoverReport {
public:
    explicit HandoverReport(QString title);

    // A section starts with its heading; id is its anchor in the HTML.
    void section(const QString &id, const QString &heading);
    void subheading(const QString &text);
    void paragraph(const QString &text);
    // Rows of caption and value.
    void pairs(const std::vector<std::pair<QString, QString>> &rows);
    // The model as a table: its column headers, its row headers when rowHeaders, and each
    // cell's text, bold font, background colour and alignment.
    void table(const QAbstractItemModel &model, bool rowHeaders = false);
    void table(const QStringList &header, const std::vector<QStringList> &rows);
    // A picture, widthPx wide in the HTML (its own pixels are kept for print).
    void image(const QImage &picture, const QString &caption, int widthPx);

    // The sections' ids in order.
    const QStringList &sectionIds() const { return m_ids; }
    const QString &title() const { return m_title; }

    QByteArray html() const;
    // A4 pages; pages receives their number.
    QByteArray pdf(int *pages = nullptr) const;
    QByteArray bytes(ReportKind kind) const { return kind == ReportKind::Html ? html() : pdf(); }

private:
    QString body(bool forPrint) const;

    QString m_title;
    QString m_body; // pictures referenced as "qvimage:N"
    QStringList m_ids;
    std::vector<QImage> m_images;
};

// The kind by the name's extension: ".pdf" is a PDF, anything else HTML.
ReportKind reportKindOf(const QString &path);

} // namespace qv
