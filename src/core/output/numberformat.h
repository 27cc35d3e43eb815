#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

// How numbers are written for a person to read: the figures of the labels, money, per cents,
// ratios and counts, in the windows, the hand-over report and the batch's text. The JSON
// writes its own round-trip numbers and does not come here.
namespace qv {

// The decimal separator of the text a number goes into: the windows and the report write a
// comma, the batch's text and the tables kept for CSV a point.
enum class DecimalMark : char16_t { Comma = u',', Point = u'.' };

// What a figure is, which decides how it is written.
enum class ValueKind { Count, Money, Ratio, Percent };

// A label's figure as the design writes it: the general format with 6 significant digits,
// half away from zero ("1234,57", "-1,5E-5", "NAN", "INF"); floatToStr's rules.
QString labelFigureText(long double value, DecimalMark mark = DecimalMark::Comma);
// A label's amount: the figure followed directly by "$" ("-31,33$").
QString labelMoneyText(long double value);

// Fixed decimals, rounded half away from zero on the value as stored ("2.675" is stored just
// under and gives "2.67"); as computed, so a small loss keeps its minus ("-0.00"; a zero,
// negative or not, has none). "nan", "inf" and "-inf" for what is not a number.
QString fixedText(double value, int decimals, DecimalMark mark);

// Two decimals; a loss that rounds to nothing reads "0.00", without a minus.
QString moneyText(double value, DecimalMark mark);
QString percentText(double value, DecimalMark mark);
QString ratioText(double value, DecimalMark mark);
// Whole, half away from zero ("3" for 2.5, "-3" for -2.5); "nan", "inf", "-inf" as above.
QString countText(double value);

// The bare number of a kind: countText, moneyText, ratioText or percentText.
QString kindText(ValueKind kind, double value, DecimalMark mark);
// A value as the windows show it: decimal comma, money followed by "$" and per cent by "%"
// ("-84,65$", "75,00%", "2,14", "4"); "—" for none.
QString valueText(ValueKind kind, std::optional<double> value);

// The shortest text that reads back as the same value, with a point ("0.1", "7003.001"), for
// texts that write a figure in full.
QString fullText(double value);
QString fullText(float value);

// Dates as the reports write them: "2018.02.01", "2018.02.01 14:05".
QString dateText(QDate date);
QString dateTimeText(const QDateTime &dateTime);

// The windows' locale for what formats numbers itself (chart axes, spin boxes): Russian,
// decimal comma, no group separator. Made once.
const QLocale &displayLocale();

} // namespace qv
