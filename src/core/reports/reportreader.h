#pragma once

// The one door every report comes in by: a file's bytes are recognised once and read by the
// reader of their format. A reader returns the report's deals as numbers (LoadedReport) and
// lets go of the text.

#include "deals/ticketnumbers.h"
#include "reports/codepage.h"
#include "reports/loadedreport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

// A report's bytes as the readers see them: what its byte-order mark says, and its text,
// decoded once when a reader first asks for it. The text ends at its first NUL.
class ReportInput {
public:
    explicit ReportInput(QByteArrayView bytes);

    QByteArrayView bytes() const { return m_bytes; }
    ByteOrderMark mark() const { return m_mark; }
    // The text as decodeReport gives it; a UTF-16 LE report whose bytes are its text already
    // is used where it lies. Valid while the bytes and this input live.
    QStringView text() const;
    // Without a mark, the bytes read as UTF-8 (a MetaTrader 5 report saved again).
    QStringView utf8Text() const;
    // The fallback code page's table when the text can be read on the bytes as they stand
    // (no mark, one byte a character): else nullptr.
    const ByteTable *byteTable() const;
    // The bytes the byte table reads, up to the first NUL where NUL is a character.
    std::string_view tableBytes() const;

private:
    QByteArrayView m_bytes;
    ByteOrderMark m_mark;
    mutable std::optional<QString> m_text;
    mutable QStringView m_textView;
    mutable std::optional<QString> m_utf8;
    mutable std::optional<std::shared_ptr<const ByteTable>> m_table;
};

// What a reader reuses from report to report: one per thread, so no table is fresh memory
// for each report. Holds nothing between reports that changes what is read.
struct ReadScratch {
    QByteArray file;
    TicketNumbers tickets;
};

// One report format.
class ReportReader {
public:
    virtual ~ReportReader() = default;
    virtual ReportFormat format() const = 0;
    // Whether the input may be of this format; a reader that says yes may still find on
    // reading that it is not.
    virtual bool mayRead(const ReportInput &input) const = 0;
    // The report read, or nothing when it is not of this format after all. Throws
    // PlatformError for a report of this format that is damaged, naming the file by path.
    virtual std::optional<LoadedReport> read(const ReportInput &input, const QString &path,
                                             ReadScratch &scratch) const = 0;
};

// The readers in the order they are asked; the last, MetaTrader 4's tester rules, reads any
// file no other reader takes, as every file was read before there were others.
const std::vector<const ReportReader *> &reportReaders();

// Reads a report through the door: the first reader that takes it. Throws PlatformError for
// a damaged report, naming path.
LoadedReport readReport(QByteArrayView bytes, const QString &path, ReadScratch &scratch);
LoadedReport readReport(QByteArrayView bytes, const QString &path = QString());

// Reads the file and then the report. Throws FileOpenError ("Cannot open file "<path>".
// <reason>") when it is not a regular file or cannot be read, PlatformError when damaged.
LoadedReport loadReport(const QString &path, ReadScratch &scratch);
LoadedReport loadReport(const QString &path);

// A file's size and SHA-256 (lower-case hex), to tell whether it changed since a save.
struct FileFingerprint {
    qint64 size = 0;
    QByteArray sha256;
    friend bool operator==(const FileFingerprint &, const FileFingerprint &) = default;
};
FileFingerprint fingerprintOf(QByteArrayView bytes);
// Reads the whole file; throws FileOpenError as a report load does. Checks for a cancel
// before and after.
FileFingerprint fingerprintFile(const QString &path);

// Each file loaded, or the message of what stopped it; its fingerprint when asked for.
struct LoadOutcome {
    std::shared_ptr<const LoadedReport> report;
    std::optional<QString> error;
    std::optional<FileFingerprint> fingerprint;
};
// Loads the files side by side on every core, as the work's phase «Reading» with a step per
// file. Files after the first one that fails are not read (their outcome is empty), unless
// every file is wanted. The files whose flag in fingerprinted is set are fingerprinted from
// the bytes the report is read from.
std::vector<LoadOutcome> loadReports(const QStringList &paths, bool everyFile = false,
                                     const std::vector<bool> &fingerprinted = {});

} // namespace qv
