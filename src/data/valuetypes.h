#pragma once

#include <QByteArray>
#include <QStringView>
#include <QVariant>
#include <optional>

// Whether a value of this Qt type is a number (an integer of any width or a floating
// point value), as the database drivers hand numbers over.
bool IsNumberType(int typeId);

// How a stored value reads as yes/no: the one reading of every yes/no column, wherever
// it is read (record windows, grading, copying). Numbers: 0 is no, any other is yes;
// texts, in any letter case and with blanks around: true/false, yes/no, 是/否, -1 and 1/0.
// A null or a blank text holds no value; anything else cannot be read.
enum class YesNo { Null, Yes, No, Unreadable };
YesNo ReadYesNo(const QVariant& v);
YesNo ReadYesNoText(QStringView text);

// The whole number that d is exactly, when it is one a 64-bit integer holds; nullopt for a
// fraction, an infinity, NaN or a number beyond the 64-bit range.
std::optional<qint64> ExactInteger(double d);

// The shortest decimal text that reads back as exactly d ("0.30000000000000004",
// "1e+20"), whatever the locale: numbers go to SQL, COPY and files in this form. An
// infinity is "inf" or "-inf", NaN "nan".
void AppendExact(QByteArray& out, double d);
QByteArray ExactText(double d);
