/*
 * Collects a report as one HTML string and writes it out as a single HTML file or as PDF pages.
 * Each building call appends to m_body, so the order of calls is the order on the page, and texts
 * are escaped as they go in. Pictures wait in m_images while the body holds only numbered names
 * for them; html() swaps these for embedded PNG data, and pdf() registers them as document
 * resources. Both work on a copy from body(), so the report can be written more than once.
 */
#include "handoverreport.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>

namespace qv {

namespace {

// The picture names inside the body, replaced by data URIs or resolved as document resources.
QString imageName(std::size_t k)
{
    return QStringLiteral("qvimage:%1").arg(k);
}

QString escaped(const QString &text)
{
    // Escaping comes first; the other way round, the inserted line breaks would show up as text.
    QString out = text.toHtmlEscaped();
    out.replace(u'\n', QStringLiteral("<br/>"));
    return out;
}

QByteArray pngOf(const QImage &image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// A see-through background as it looks on white paper.
QColor onWhite(QColor c)
{
    // Blends each channel with white, because name() drops the alpha. Black at alpha 0.25 gives 0
    // * 0.25 + 0.75 = 0.75, a light grey.
    const double a = c.alphaF();
    return QColor::fromRgbF(float(c.redF() * a + (1 - a)), float(c.greenF() * a + (1 - a)),
                            float(c.blueF() * a + (1 - a)));
}

// Returns a whole style attribute with its leading space, or an empty string, so that table() can
// put it directly after "<td".
QString cellStyle(const ReportCell &cell)
{
    QStringList style;
    if (cell.background.isValid())
        style << QStringLiteral("background-color:%1").arg(onWhite(cell.background).name());
    if (cell.foreground.isValid())
        style << QStringLiteral("color:%1").arg(cell.foreground.name());
    if (cell.bold)
        style << QStringLiteral("font-weight:bold");
    // A date-time kept on one line, so a page break never cuts a row between its two lines.
    static const QRegularExpression dateTime(QStringLiteral("^\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d"));
    // The pattern is anchored only at the start: seconds may follow the minutes, but a date
    // without a time does not match.
    if (dateTime.match(cell.text).hasMatch())
        style << QStringLiteral("white-space:nowrap");
    if (cell.alignment & Qt::AlignRight)
        style << QStringLiteral("text-align:right");
    else if (cell.alignment & Qt::AlignHCenter)
        style << QStringLiteral("text-align:center");
    return style.isEmpty() ? QString() : QStringLiteral(" style=\"%1\"").arg(style.join(u';'));
}

// Border and padding are attributes because pdf() does not use kStyle; there they alone draw the
// grid.
constexpr char kTableStart[] = "<table class=\"grid\" border=\"1\" cellspacing=\"0\" cellpadding=\"3\">";

// Used by html() only; pdf() sets a small style sheet of its own.
constexpr char kStyle[] = R"(
body { font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif; font-size: 10pt; color: #000;
       max-width: 1000px; margin: 16px auto; padding: 0 12px; }
h1 { font-size: 17pt; margin-bottom: 4px; }
h2 { font-size: 13pt; margin-top: 22px; border-bottom: 1px solid #777; }
h3 { font-size: 11pt; margin-top: 14px; }
table.grid { border-collapse: collapse; margin: 6px 0; }
table.grid th, table.grid td { border: 1px solid #999; padding: 2px 6px; vertical-align: top; }
table.grid th { background-color: #e6e6e6; font-weight: bold; }
p.note { color: #333; }
img { max-width: 100%; height: auto; }
figure { margin: 8px 0; }
figcaption { font-size: 9pt; color: #333; }
@media print {
  body { max-width: none; margin: 0; }
  h2, h3 { page-break-after: avoid; }
  tr, img, figure { page-break-inside: avoid; }
})";

} // namespace

HandoverReport::HandoverReport(QString title) : m_title(std::move(title))
{
    m_body += QStringLiteral("<h1>%1</h1>\n").arg(escaped(m_title));
}

void HandoverReport::section(const QString &id, const QString &heading)
{
    // The list keeps the id as given, while the markup gets it escaped. Ids should be unique
    // within a report, as each one is an anchor.
    m_ids << id;
    m_body += QStringLiteral("<h2 id=\"%1\">%2</h2>\n").arg(id.toHtmlEscaped(), escaped(heading));
}

void HandoverReport::subheading(const QString &text)
{
    m_body += QStringLiteral("<h3>%1</h3>\n").arg(escaped(text));
}

void HandoverReport::paragraph(const QString &text)
{
    m_body += QStringLiteral("<p class=\"note\">%1</p>\n").arg(escaped(text));
}

void HandoverReport::pairs(const std::vector<std::pair<QString, QString>> &rows)
{
    m_body += QString::fromLatin1(kTableStart) + u'\n';
    for (const auto &[caption, value] : rows)
        m_body += QStringLiteral(
                      "<tr><th style=\"text-align:left\">%1</th><td style=\"text-align:right\">%2</td></tr>\n")
                      .arg(escaped(caption), escaped(value));
    m_body += QStringLiteral("</table>\n");
}

void HandoverReport::table(const ReportTable &table)
{
    const bool rowHeaders = !table.rowHeaders.isEmpty();
    m_body += QString::fromLatin1(kTableStart) + QStringLiteral("\n<tr>");
    if (rowHeaders)
        m_body += QStringLiteral("<th></th>");
    for (const QString &h : table.header)
        m_body += QStringLiteral("<th>%1</th>").arg(escaped(h));
    m_body += QStringLiteral("</tr>\n");
    // value() yields an empty header when rowHeaders is shorter than rows, so the columns still
    // line up.
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        m_body += QStringLiteral("<tr>");
        if (rowHeaders)
            m_body += QStringLiteral("<th>%1</th>").arg(escaped(table.rowHeaders.value(qsizetype(r))));
        for (const ReportCell &cell : table.rows[r])
            m_body += QStringLiteral("<td%1>%2</td>").arg(cellStyle(cell), escaped(cell.text));
        m_body += QStringLiteral("</tr>\n");
    }
    m_body += QStringLiteral("</table>\n");
}

void HandoverReport::table(const QStringList &header, const std::vector<QStringList> &rows)
{
    ReportTable plain{header, {}, {}};
    for (const QStringList &row : rows) {
        // The reference stays valid while this row is filled, since the next row is added only in
        // the next pass.
        std::vector<ReportCell> &cells = plain.rows.emplace_back();
        for (const QString &text : row)
            cells.push_back({text});
    }
    table(plain);
}

void HandoverReport::image(const QImage &picture, const QString &caption, int widthPx)
{
    // The name uses the size before the push below, which is the index the picture is about to
    // get: the third one becomes qvimage:2. The caption goes in with the last arg call, so a "%1"
    // typed in it is not taken for a placeholder.
    m_body += QStringLiteral("<figure><img src=\"%1\" width=\"%2\" alt=\"%3\"/><figcaption>%4</figcaption></figure>\n")
                  .arg(imageName(m_images.size()))
                  .arg(widthPx)
                  .arg(caption.toHtmlEscaped(), escaped(caption));
    m_images.push_back(picture);
}

QString HandoverReport::body(bool forPrint) const
{
    if (forPrint) {
        // Qt's rich text knows no figure element: a picture and its caption as one paragraph.
        QString out = m_body;
        // Plain text replacement is enough here: user texts were escaped, so these tags can only
        // come from image().
        out.replace(QStringLiteral("<figure>"), QStringLiteral("<p>"));
        out.replace(QStringLiteral("<figcaption>"), QStringLiteral("<br/><span>"));
        out.replace(QStringLiteral("</figcaption></figure>"), QStringLiteral("</span></p>"));
        return out;
    }
    // Every picture inside the file: the report travels alone.
    QString out = m_body;
    // The test comes before the decrement, so the unsigned k runs down to 0 and the loop is
    // skipped without pictures. The closing quote in the pattern keeps qvimage:1 from matching
    // inside qvimage:10.
    for (std::size_t k = m_images.size(); k-- > 0;)
        out.replace(QStringLiteral("src=\"%1\"").arg(imageName(k)),
                    QStringLiteral("src=\"data:image/png;base64,%1\"")
                        .arg(QString::fromLatin1(pngOf(m_images[k]).toBase64())));
    return out;
}

QByteArray HandoverReport::html() const
{
    // A single arg call fills all three places at once, so a "%1" inside the title or body stays
    // as it is.
    const QString document = QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                                            "<title>%1</title>\n<style>%2\n</style>\n</head>\n<body>\n%3</body>\n"
                                            "</html>\n")
                                 .arg(escaped(m_title), QString::fromLatin1(kStyle), body(false));
    return document.toUtf8();
}

QByteArray HandoverReport::pdf(int *pages) const
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    int pageCount = 0;
    {
        // This block ends before the buffer is read, so the painter, the document and the writer
        // are gone by then, in that order.
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("Quorvane"));
        writer.setTitle(m_title);
        // A device pixel is a CSS pixel, so the HTML's picture widths fit the page.
        writer.setResolution(96);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(14, 14, 14, 14),
                                         QPageLayout::Millimeter));
        // The area inside the margins: 182 by 269 mm, or about 688 by 1017 pixels at 96 per inch.
        const QRectF paint = writer.pageLayout().paintRectPixels(writer.resolution());
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(8);
        // Two text lines high, while the footer text sits at the bottom, which leaves a gap under
        // the content.
        const qreal footer = QFontMetricsF(font, &writer).height() * 2;

        QTextDocument doc;
        // Makes the layout measure text for the writer's resolution and not for the screen's.
        doc.documentLayout()->setPaintDevice(&writer);
        doc.setDefaultFont(font);
        // The default style sheet affects only HTML set afterwards, so it must come before
        // setHtml. The pictures are registered early too, so that the layout finds them and their
        // sizes.
        doc.setDefaultStyleSheet(QStringLiteral("th { background-color: #e6e6e6; } h2 { margin-top: 16px; }"));
        for (std::size_t k = 0; k < m_images.size(); ++k)
            doc.addResource(QTextDocument::ImageResource, QUrl(imageName(k)), m_images[k]);
        doc.setHtml(QStringLiteral("<html><body>%1</body></html>").arg(body(true)));
        const QSizeF page(paint.width(), paint.height() - footer);
        doc.setPageSize(page);
        pageCount = doc.pageCount();

        QPainter painter(&writer);
        painter.setFont(font);
        for (int p = 0; p < pageCount; ++p) {
            // The writer opens with its first page, so a new one is needed only between pages.
            if (p > 0)
                writer.newPage();
            painter.save();
            // The document is one tall strip. With a page height of 980, the third page (p = 2)
            // moves it up by 1960 and names 1960 to 2940 as the part to draw.
            painter.translate(0, -p * page.height());
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = QRectF(0, p * page.height(), page.width(), page.height());
            doc.documentLayout()->draw(&painter, context);
            painter.restore();
            // After restore() the coordinates are the page's own again, so the footer lands right
            // below the content area.
            painter.drawText(QRectF(0, page.height(), page.width(), footer), Qt::AlignRight | Qt::AlignBottom,
                             QStringLiteral("%1 · стр. %2 из %3").arg(m_title).arg(p + 1).arg(pageCount));
        }
        painter.end();
    }
    if (pages)
        *pages = pageCount;
    return buffer.data();
}

ReportKind reportKindOf(const QString &path)
{
    // suffix() is the part after the last dot, without the dot: "a.b.PDF" gives "PDF" and so Pdf,
    // and a name without a dot gives Html.
    return QFileInfo(path).suffix().compare(u"pdf", Qt::CaseInsensitive) == 0 ? ReportKind::Pdf : ReportKind::Html;
}

} // namespace qv
