#pragma once
// Reading stored and reported values: a threshold arrives as a number, a text
// or a null QVariant (column without a value), and is read the same way
// whatever its form.
#include <QString>
#include <QVariant>
#include <QtGlobal>

namespace varnel::value {

// Null, invalid, or a text that is empty after trimming.
bool isAbsent(const QVariant& v);
// Null or invalid (an empty text is present).
bool isNull(const QVariant& v);
// True for the numeric QVariant types.
bool isNumeric(const QVariant& v);

// A number, or a text holding a decimal number (blanks around it allowed,
// exponent allowed). Throws VarnelError otherwise; `what` names the value.
double toNumber(const QVariant& v, const char* what);
// A whole number: an integer type, a double without fraction, or a text of
// optional sign and digits (blanks around it allowed). Throws VarnelError otherwise.
qint64 toWhole(const QVariant& v, const char* what);
// Like toWhole, but nothing instead of a failure.
bool tryWhole(const QVariant& v, qint64* out);

// The value's text: whole numbers in decimal, reals in the number text form,
// texts unchanged.
QString text(const QVariant& v);

} // namespace varnel::value
