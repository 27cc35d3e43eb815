#pragma once

#include <QStringView>

namespace qv {

// Calls f(start, length) for each line of a text, split at CR LF, lone CR and lone LF (the
// breaks are not part of the lines), until f returns true. A text that ends with a break has
// no empty line after it.
template <typename Char, typename F>
void walkLines(const Char *p, qsizetype n, F &&f)
{
    qsizetype start = 0;
    while (start < n) {
        qsizetype br = start;
        while (br < n && p[br] != Char('\r') && p[br] != Char('\n'))
            ++br;
        if (f(start, br - start))
            return;
        if (br == n)
            break;
        start = br + ((p[br] == Char('\r') && br + 1 < n && p[br + 1] == Char('\n')) ? 2 : 1);
    }
}

} // namespace qv
