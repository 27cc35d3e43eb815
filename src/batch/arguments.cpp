/*
 * Turns command-line text into checked values and one-line messages. scanOptions() walks the
 * arguments once, hands each option to the caller's take() and collects the operands; the first
 * problem stops it and becomes a hint made by usageHint(). endedEarly() then turns that scan into
 * an exit status, or into nothing when the command should go on. The number readers build on
 * plainNumber(), so counts, pairs and shards all refuse signs and spaces alike.
 */
#include "arguments.h"

#include "base/errors.h"

#include <QByteArray>
#include <algorithm>

namespace qv::batch {

std::optional<Format> formatNamed(const QString &name)
{
    if (name == u"text")
        return Format::Text;
    if (name == u"json")
        return Format::Json;
    if (name == u"csv")
        return Format::Csv;
    return std::nullopt;
}

void printLine(std::FILE *stream, const QString &line)
{
    // The size passed on is that of the UTF-8 bytes, which exceeds the number of characters as
    // soon as the text is not plain ASCII.
    const QByteArray utf8 = (line + u'\n').toUtf8();
    std::fwrite(utf8.constData(), 1, std::size_t(utf8.size()), stream);
    std::fflush(stream);
}

QString usageHint(const QString &command, QString problem)
{
    // One line whatever the user typed into the quoted parts.
    for (QChar &c : problem)
        if (c.category() == QChar::Other_Control)
            c = u'?';
    if (command.isEmpty())
        return QStringLiteral("quorvane-batch: %1 (try 'quorvane-batch --help')").arg(problem);
    // Both texts go in with a single arg() call, so a "%1" or "%2" that the user typed into the
    // problem is not replaced in turn.
    return QStringLiteral("quorvane-batch %1: %2 (try 'quorvane-batch %1 --help')").arg(command, problem);
}

std::optional<std::uint64_t> plainNumber(const QString &text, int maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return std::nullopt;
    // toULongLong() alone would let a sign or surrounding spaces through, so "+5" and " 5" are
    // refused here; "007" passes and gives 7.
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    const std::uint64_t n = text.toULongLong(&ok);
    return ok ? std::optional(n) : std::nullopt;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> numberPair(const QString &text, QChar separator)
{
    const QStringList parts = text.split(separator);
    // "1/2/3" splits into three parts and fails here; "/4" has two, but its empty first part fails
    // in plainNumber().
    if (parts.size() != 2)
        return std::nullopt;
    const auto a = plainNumber(parts[0]);
    const auto b = plainNumber(parts[1]);
    if (!a || !b)
        return std::nullopt;
    return std::pair{*a, *b};
}

OptionScan scanOptions(const QStringList &args, const QString &command, const std::vector<QStringView> &valued,
                       std::initializer_list<QStringView> flags, const TakeOption &take,
                       std::initializer_list<QStringView> switches)
{
    OptionScan scan;
    const auto fail = [&](const QString &problem) {
        scan.usageError = usageHint(command, problem);
        return scan;
    };
    bool onlyOperands = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (onlyOperands || arg == u"-" || !arg.startsWith(u'-')) {
            scan.operands.append(arg);
            continue;
        }
        if (arg == u"--") {
            onlyOperands = true;
            continue;
        }
        if (std::find(flags.begin(), flags.end(), QStringView(arg)) != flags.end()) {
            // Options before the flag have already reached take(); whatever follows it is not
            // looked at, so a mistake after "--help" goes unreported.
            scan.flag = arg;
            return scan;
        }
        if (std::find(switches.begin(), switches.end(), QStringView(arg)) != switches.end()) {
            if (const std::optional<QString> problem = take(arg, QString()))
                return fail(*problem);
            continue;
        }
        QString name = arg;
        std::optional<QString> value;
        // "--limit=5" has its sign at index 7 and splits into "--limit" and "5"; "--limit=" gives
        // an empty value, not a missing one. "--=5" has it at index 2, stays whole and ends up as
        // an unknown option.
        if (const qsizetype eq = arg.indexOf(u'='); arg.startsWith(u"--") && eq > 2) {
            name = arg.left(eq);
            value = arg.mid(eq + 1);
        }
        if (std::find(valued.begin(), valued.end(), QStringView(name)) == valued.end())
            return fail(QStringLiteral("unknown option '%1'").arg(name));
        if (!value) {
            if (i + 1 >= args.size())
                return fail(QStringLiteral("option '%1' needs a value").arg(name));
            // Stepping i here consumes the next argument, so in "--limit --help" the second word
            // is a value and not a flag.
            value = args[++i];
        }
        if (const std::optional<QString> problem = take(name, *value))
            return fail(*problem);
    }
    return scan;
}

} // namespace qv::batch

namespace qv::batch {

std::optional<std::pair<int, int>> shardNamed(const QString &text)
{
    // "4/4" passes, while "0/4" and "5/4" do not. The upper bound also makes both numbers fit an
    // int.
    const auto shard = numberPair(text, u'/');
    if (!shard || shard->first < 1 || shard->first > shard->second || shard->second > 1000000)
        return std::nullopt;
    return std::pair{int(shard->first), int(shard->second)};
}

std::optional<int> endedEarly(const OptionScan &scan, const QString &usage)
{
    if (!scan.usageError.isEmpty()) {
        printLine(stderr, scan.usageError);
        return kBadUsage;
    }
    // A flag other than "--help" yields no status, which leaves it to the caller to act on
    // scan.flag.
    if (scan.flag != u"--help")
        return std::nullopt;
    const QByteArray text = usage.toUtf8();
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kDone : kFailed;
}

} // namespace qv::batch
