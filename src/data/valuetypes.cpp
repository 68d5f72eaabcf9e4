/*
 * Sorts Qt type ids into numbers and everything else; Bool, QString and QByteArray fall to the
 * default, so a flag does not count as a number.
 */
#include "data/valuetypes.h"

#include <QMetaType>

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
