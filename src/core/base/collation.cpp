/*
 * Ranks each UTF-16 unit by a weight and compares two texts unit by unit on those weights. The
 * weights come from a table filled on first use, which both public functions share. Length decides
 * once no weight differs.
 */
#include "base/collation.h"

#include <QChar>
#include <array>
#include <memory>

namespace qv {

namespace {

// The class sits above the 16 bits of a character code and so outranks it: '9' stays under 'a',
// while 'A' and 'a' share one weight.
enum : std::uint32_t { ClassOther = 0, ClassDigit = 1u << 24, ClassLetter = 2u << 24 };

std::uint32_t computeWeight(char16_t c)
{
    const QChar ch(c);
    if (c >= u'0' && c <= u'9')
        return ClassDigit | (c - u'0');
    if (ch.isLetter())
        return ClassLetter | QChar::toCaseFolded(c);
    // Blanks, punctuation and every other mark rank by their code among themselves.
    return ClassOther | c;
}

const std::array<std::uint32_t, 65536> &weights()
{
    static const auto table = [] {
        auto t = std::make_unique<std::array<std::uint32_t, 65536>>();
        for (std::uint32_t c = 0; c < 65536; ++c)
            (*t)[c] = computeWeight(char16_t(c));
        return t;
    }();
    return *table;
}

} // namespace

std::uint32_t collationWeight(char16_t c)
{
    return weights()[c];
}

int compareSortedListText(QStringView a, QStringView b)
{
    const auto &w = weights();
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t *pa = a.utf16();
    const char16_t *pb = b.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] == pb[i])
            continue;
        const std::uint32_t wa = w[pa[i]];
        const std::uint32_t wb = w[pb[i]];
        // Unequal units of equal weight, such as 'A' and 'a', let the walk go on.
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

} // namespace qv
