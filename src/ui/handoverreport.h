#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace qv {

enum class ReportKind { Html, Pdf };

// One cell of a report's table: its text and how it is shown.
struct ReportCell {
    ReportCell(QString text = {}, Qt::Alignment alignment = {}) : text(std::move(text)), alignment(alignment) {}

    QString text;
    Qt::Alignment alignment; // none: as the page aligns text
    QColor background;       // invalid: none; a see-through one as it looks on white paper
    QColor foreground;       // invalid: none
    bool bold = false;
};

// A table as data: its column headers, a header per row when rowHeaders is not empty (under
// an empty corner), and its cells row by row.
struct ReportTable {
    QStringList header;
    QStringList rowHeaders;
    std::vector<std::vector<ReportCell>> rows;
};

// A report to hand over, built section by section on the user-interface thread: headings,
// paragraphs, tables (texts, bold, colours, alignment) and pictures. Written as one
// self-contained HTML file (pictures as PNG data URIs, no other reference) or as a PDF of A4
// pages laid out from the same HTML.
class HandoverReport {
public:
    explicit HandoverReport(QString title);

    // A section starts with its heading; id is its anchor in the HTML.
    void section(const QString &id, const QString &heading);
    void subheading(const QString &text);
    void paragraph(const QString &text);
    // Rows of caption and value.
    void pairs(const std::vector<std::pair<QString, QString>> &rows);
    void table(const ReportTable &table);
    // Plain cells.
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
