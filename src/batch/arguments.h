#pragma once

#include "reports/lotmultiplier.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace qv::batch {

// Exit statuses of every sub-command.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

enum class Format { Text, Json, Csv };

// "text", "json", "csv".
std::optional<Format> formatNamed(const QString &name);

// The line and its end in UTF-8, flushed.
void printLine(std::FILE *stream, const QString &line);

// One line naming the problem and where help is; command is empty for the plain run.
QString usageHint(const QString &command, QString problem);

// Plain decimal digits only, at most maxDigits (up to 19) and below 2^64: a count is never
// signed, spaced or hexadecimal.
std::optional<std::uint64_t> plainNumber(const QString &text, int maxDigits = 18);

// "--shard I/N" of a sharded sub-command: 1 <= I <= N <= 1,000,000.
std::optional<std::pair<int, int>> shardNamed(const QString &text);

// "A-B" or "I/N": two plain numbers around the separator.
std::optional<std::pair<std::uint64_t, std::uint64_t>> numberPair(const QString &text, QChar separator);

struct OptionScan {
    QStringList operands; // everything that is not an option, in order
    QString flag;         // the flag that ended the scan where it stood ("--help"), if one did
    QString usageError;   // the hint to print; empty when the arguments are usable
};

// The exit status when the scan ended a sub-command: a usage error (its line on standard
// error), or the help asked for (the usage on standard output).
std::optional<int> endedEarly(const OptionScan &scan, const QString &usage);

// Called for each option with a value, in order; a problem it returns ends the scan.
using TakeOption = std::function<std::optional<QString>(const QString &name, const QString &value)>;

// The one reading of a command line: "--name value" and "--name=value" for the options named
// in valued (the next argument is the value whatever it looks like: edit texts are taken
// exactly as typed, "-5" included), the flags, "--" before operands only and "-" as an
// operand. Switches take no value: take() gets them with an empty one. args excludes the
// program name and the sub-command's name.
OptionScan scanOptions(const QStringList &args, const QString &command, const std::vector<QStringView> &valued,
                       std::initializer_list<QStringView> flags, const TakeOption &take,
                       std::initializer_list<QStringView> switches = {});

} // namespace qv::batch
