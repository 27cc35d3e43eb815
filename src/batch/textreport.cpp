#include "report.h"

#include <QByteArray>

namespace qv::batch {

namespace {

void appendWindow(QString &text, const Outcome &o, FormId form, const QString &title)
{
    text += title + u'\n';
    for (const ShownLabel &l : o.labels) {
        if (l.label->form == form)
            text += QStringLiteral("  %1 %2\n").arg(QString::fromUtf8(l.label->caption), l.text);
    }
}

} // namespace

bool writeText(std::FILE *out, const Outcome &o)
{
    QString text;
    for (int k = 0; k < o.tests.count(); ++k) {
        text += (o.tests.ticked(k) ? QStringLiteral("[x] ") : QStringLiteral("[ ] "))
            + TestSet::checkListCaption(k, o.tests.fileName(k)) + u'\n';
    }
    text += u'\n';
    appendWindow(text, o, FormId::Form1, QStringLiteral("Main window:"));
    appendWindow(text, o, FormId::Form2, QStringLiteral("Balance chart window:"));
    text += QStringLiteral("\nrows: %1\npoints: %2\nkept deals: %3\nbars: %4\n")
                .arg(o.result.table.size())
                .arg(o.result.points.size())
                .arg(o.result.closedCount())
                .arg(o.frequency.bars.size());
    if (const std::optional<QString> error = o.error())
        text += QStringLiteral("error: ") + *error + u'\n';

    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, std::size_t(utf8.size()), out);
    return std::fflush(out) == 0 && !std::ferror(out);
}

} // namespace qv::batch
