#include "common/ProductId.h"

#include <QRegularExpression>

#include "common/VarnelError.h"

namespace varnel {

quint32 instrumentNumber(const QString& productId)
{
    static const QRegularExpression form(QStringLiteral("^20([0-9]{1,10})$"));
    const QRegularExpressionMatch m = form.match(productId.trimmed());
    bool ok = false;
    const qulonglong n = m.hasMatch() ? m.captured(1).toULongLong(&ok) : 0;
    if (!ok || n > 0xFFFFFFFFULL)
        throw VarnelError(QStringLiteral("'%1' is not a product id").arg(productId));
    return static_cast<quint32>(n);
}

} // namespace varnel
