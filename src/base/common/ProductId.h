#pragma once
// The instrument's identity in every table, record and dialog: the text "20"
// followed by the decimal instrument number (the first 4 payload bytes,
// an unsigned 32-bit number).
#include <QString>

namespace varnel {

inline QString productIdOf(quint32 instrumentNumber)
{
    return QStringLiteral("20") + QString::number(instrumentNumber);
}

// The instrument number of a product id; blanks around it are ignored.
// Throws VarnelError for any other text or a number above 32 bits.
quint32 instrumentNumber(const QString& productId);

} // namespace varnel
