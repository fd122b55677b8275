#pragma once
// Lowercase hexadecimal text of byte strings, as the logs and rowdata_send store them.
#include <QByteArray>
#include <QString>

namespace varnel {

inline QString toHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

} // namespace varnel
