#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace qv {

// A test's lot multiplier: an exact decimal from 0,01 to 100, 1 unless set. Its deals'
// money and volumes become exact decimal products written as texts, so the replay reads
// them as it reads a report's numbers.
class LotMultiplier {
public:
    LotMultiplier() = default;
    // As typed, with a decimal comma ("1,5"). Throws PlatformError: the invalid number's
    // message, or one naming the range.
    static LotMultiplier fromText(QStringView text);

    bool isOne() const { return m_digits == u"1" && m_scale == 0; }
    // Shortest form with the decimal comma: "2", "1,5", "0,25".
    QString text() const;
    // «×1,5»
    QString mark() const { return QStringLiteral("×") + text(); }

    // The product of a number as reports write it: optional blanks, a sign, digits with one
    // decimal point, an exponent; the blanks dropped, the exponent kept, the decimals of both
    // factors kept ("30.00" × 1,5 is "45.000"). None for any other text: it stays as it is.
    std::optional<QString> scale(QStringView number) const;
    // The same appended to out; false, and out unchanged, for any other text.
    bool scaleInto(QStringView number, QString &out) const;

    // The multiplier as its digits and how many of them are decimals: 1,5 is 15 and 1.
    std::int64_t digitsValue() const { return m_digits.toLongLong(); }
    int scale() const { return m_scale; }

    friend bool operator==(const LotMultiplier &, const LotMultiplier &) = default;

private:
    QString m_digits = QStringLiteral("1"); // without leading zeros
    int m_scale = 0;                        // decimals: the value is m_digits / 10^m_scale
};

} // namespace qv
