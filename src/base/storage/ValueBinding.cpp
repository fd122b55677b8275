#include "storage/ValueBinding.h"

#include <QSet>

#include "common/NumberText.h"
#include "storage/DBUtil.h"

namespace varnel::storage {

bool isNumericType(const QString& declaredType)
{
    static const QSet<QString> numeric = {QStringLiteral("int8"), QStringLiteral("int2"), QStringLiteral("real"),
                                          QStringLiteral("float"), QStringLiteral("int4")};
    return numeric.contains(declaredType);
}

QString textForm(const QVariant& value)
{
    switch (static_cast<QMetaType::Type>(value.type())) {
    case QMetaType::Double:
    case QMetaType::Float:
        return numberText(value.toDouble());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

QVariant bindFor(const QString& declaredType, const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QVariant();
    if (!isNumericType(declaredType))
        return textForm(value);
    switch (static_cast<QMetaType::Type>(value.type())) {
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::Bool:
        return value.toBool() ? 1LL : 0LL;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value;
    default:
        break;
    }
    const QString text = textForm(value).trimmed();
    if (text.isEmpty())
        return QVariant();
    bool ok = false;
    const qlonglong whole = text.toLongLong(&ok);
    if (ok)
        return whole;
    const double real = text.toDouble(&ok);
    if (ok)
        return real;
    // Not a number: store the text as given rather than lose it.
    return text;
}

QHash<QString, QString> columnTypes(const QString& table)
{
    QHash<QString, QString> types;
    const RecordList rows = DBUtil::executeQuery(QStringLiteral("SELECT name, type FROM pragma_table_info(?)"),
                                                 {table});
    for (const Record& r : rows)
        types.insert(r.value(QStringLiteral("name")).toString(), r.value(QStringLiteral("type")).toString());
    return types;
}

QString quoteIdentifier(const QString& name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

} // namespace varnel::storage
