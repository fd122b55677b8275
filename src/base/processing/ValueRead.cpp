#include "processing/ValueRead.h"

#include <QRegularExpression>
#include <cmath>

#include "common/LogText.h"
#include "common/NumberText.h"
#include "common/VarnelError.h"

namespace varnel::value {

namespace {
bool isTextType(const QVariant& v)
{
    const int t = v.userType();
    return t == QMetaType::QString || t == QMetaType::QByteArray || t == QMetaType::QChar;
}

bool isRealType(const QVariant& v)
{
    const int t = v.userType();
    return t == QMetaType::Double || t == QMetaType::Float;
}

QString describe(const QVariant& v)
{
    if (isNull(v))
        return QStringLiteral("None");
    return QStringLiteral("'%1'").arg(escapeControls(v.toString()));
}
} // namespace

bool isNull(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

bool isAbsent(const QVariant& v)
{
    if (isNull(v))
        return true;
    return isTextType(v) && v.toString().trimmed().isEmpty();
}

bool isNumeric(const QVariant& v)
{
    if (isNull(v))
        return false;
    switch (v.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

double toNumber(const QVariant& v, const char* what)
{
    if (isNumeric(v))
        return v.toDouble();
    if (!isNull(v) && isTextType(v)) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok)
            return d;
    }
    throw VarnelError(
        QStringLiteral("could not convert %1 to a number: %2").arg(QString::fromLatin1(what), describe(v)));
}

bool tryWhole(const QVariant& v, qint64* out)
{
    if (isNumeric(v)) {
        if (isRealType(v)) {
            const double d = v.toDouble();
            if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e18)
                return false;
            *out = static_cast<qint64>(d);
            return true;
        }
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        if (!ok)
            return false;
        *out = n;
        return true;
    }
    if (isNull(v) || !isTextType(v))
        return false;
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = v.toString().trimmed();
    if (!whole.match(t).hasMatch())
        return false;
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    if (!ok)
        return false;
    *out = n;
    return true;
}

qint64 toWhole(const QVariant& v, const char* what)
{
    qint64 n = 0;
    if (tryWhole(v, &n))
        return n;
    throw VarnelError(
        QStringLiteral("invalid literal for a whole number (%1): %2").arg(QString::fromLatin1(what), describe(v)));
}

QString text(const QVariant& v)
{
    if (isNull(v))
        return QString();
    if (isRealType(v))
        return numberText(v.toDouble());
    return v.toString();
}

} // namespace varnel::value
