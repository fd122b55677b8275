#pragma once
// UTF-8 text from instrument bytes: well-formed sequences are kept (NUL
// included), every ill-formed one is dropped. The ill-formed part is the
// longest prefix of a valid sequence, so a broken sequence never swallows the
// byte that follows it.
#include <QByteArray>
#include <QString>

namespace varnel {

QString decodeUtf8Dropping(const QByteArray& bytes);

} // namespace varnel
