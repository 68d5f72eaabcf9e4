/*
 * Reduces a stored variant to a finite double or nothing, so callers need one test for null,
 * unreadable text, other types, NaN and infinity.
 */
#include "analysis/numbervalue.h"

#include "data/valuetypes.h"

#include <cmath>

std::optional<double> NumberValue(const QVariant& v) {
    if (v.isNull())
        return std::nullopt;
    double d = 0.0;
    if (IsNumberType(v.typeId())) {
        d = v.toDouble();
    } else if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        d = v.toString().trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}
