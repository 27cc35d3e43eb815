/*
 * Reads report numbers by swapping points for commas before converting.
 */
#include "reports/reportfields.h"

#include "base/numconv.h"

namespace qv {

long double reportNumber(QStringView text)
{
    return strToFloatReplacing(text, u'.', u',');
}

} // namespace qv
