/*
 * Reads stored values as yes/no and turns doubles into whole numbers or text without loss.
 * ReadYesNo sorts a value by its Qt type and hands texts to ReadYesNoText. What cannot be decided
 * comes back as Unreadable or nullopt, not as a guess.
 */
#include "data/valuetypes.h"

#include <QMetaType>
#include <charconv>
#include <cmath>

bool IsNumberType(int typeId) {
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

YesNo ReadYesNoText(QStringView text) {
    const QStringView t = text.trimmed();
    if (t.isEmpty())
        return YesNo::Null;
    for (const char16_t* yes : {u"true", u"yes", u"是", u"-1", u"1"})
        if (t.compare(QStringView(yes), Qt::CaseInsensitive) == 0)
            return YesNo::Yes;
    for (const char16_t* no : {u"false", u"no", u"否", u"0"})
        if (t.compare(QStringView(no), Qt::CaseInsensitive) == 0)
            return YesNo::No;
    return YesNo::Unreadable;
}

YesNo ReadYesNo(const QVariant& v) {
    if (v.isNull())
        return YesNo::Null;
    const int type = v.typeId();
    if (type == QMetaType::Bool)
        return v.toBool() ? YesNo::Yes : YesNo::No;
    // Tested before the general number case, whose conversion to an integer would turn 0.4 into 0
    // and so into no. NaN needs its own test, because it compares unequal to 0 and would read as
    // yes.
    if (type == QMetaType::Double || type == QMetaType::Float) {
        const double d = v.toDouble();
        if (std::isnan(d))
            return YesNo::Unreadable;
        return d != 0.0 ? YesNo::Yes : YesNo::No;
    }
    if (IsNumberType(type))
        return v.toLongLong() != 0 || v.toULongLong() != 0 ? YesNo::Yes : YesNo::No;
    if (type == QMetaType::QString)
        return ReadYesNoText(v.toString());
    return YesNo::Unreadable; // bytes, dates and the like say neither yes nor no
}

std::optional<qint64> ExactInteger(double d) {
    // -2^63 is a double exactly; 2^63 is the first double above the range.
    constexpr double Low = -9223372036854775808.0;
    // The range is tested before the cast, which is undefined beyond it. NaN fails both
    // comparisons and is refused by the negation. So 3.0 gives 3, while 2.5 and 2^63 give nullopt.
    if (!(d >= Low && d < -Low) || d != std::trunc(d))
        return std::nullopt;
    return qint64(d);
}

void AppendExact(QByteArray& out, double d) {
    // Room enough for any double: the longest shortest forms, such as -2.2250738585072014e-308,
    // take 24 characters.
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, d);
    out.append(text, ec == std::errc() ? end - text : 0);
}

QByteArray ExactText(double d) {
    QByteArray out;
    AppendExact(out, d);
    return out;
}
