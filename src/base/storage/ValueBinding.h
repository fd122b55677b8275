#pragma once
// How a record value is bound for a column of a given declared type.
#include <QHash>
#include <QString>
#include <QVariant>

namespace varnel::storage {

// Exact, case-sensitive: only these declared types take numbers.
bool isNumericType(const QString& declaredType);

// The value to bind: for a numeric type a number (decimal text is read as its
// number), for any other type the value's text form. Null and empty values
// become NULL for numeric columns; a null value is NULL for any column.
QVariant bindFor(const QString& declaredType, const QVariant& value);

// The value's text form (doubles in the shared number text form).
QString textForm(const QVariant& value);

// Column name -> declared type of a table, read from the database; empty on failure.
QHash<QString, QString> columnTypes(const QString& table);

// "col" quoted as an SQL identifier.
QString quoteIdentifier(const QString& name);

} // namespace varnel::storage
