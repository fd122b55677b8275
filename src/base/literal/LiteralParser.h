#pragma once
// Reads literal data text: the configuration entry lists the cloud puts in its
// CoAP replies ("[{'id': 7, 'uri': 's0', ...}]") and the option records of the
// parameter catalogue ("{0:'关',1:'开'}", "{'GPS定位':1,'温度测量':2}").
//
// Grammar (nothing is ever evaluated):
//   value  := list | dict | string | number | True | False | None
//   list   := '[' [ value (',' value)* [','] ] ']'
//   dict   := '{' [ key ':' value (',' key ':' value)* [','] ] '}'
//   key    := string | integer (kept as its decimal text: 0 and '0' are one key)
//   string := '...' or "..." with backslash escapes (\\ \' \" \n \r \t \b \f
//             \0 \xHH \uHHHH \UHHHHHHHH, backslash-newline); adjacent
//             strings are joined as in the source language of the format
//   number := [+-] digits [ '.' digits ] [ (e|E) [+-] digits ]  (or '.5', '5.')
// Whitespace between tokens is free. Input size and nesting depth are bounded,
// so a hostile reply can neither exhaust memory nor the stack.
//
// Results are QVariant trees: QVariantList, QString, qlonglong (integers that
// fit in 64 bits), double (decimals), bool, and a null QVariant for None.
// Dicts come as QVariantMap (keys sorted; a repeated key keeps its last
// value) or, on request, as LiteralDict, which keeps the order of the text.
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace varnel {

// A dict in text order. A repeated key keeps its first place and its last value.
struct LiteralDict {
    QList<QPair<QString, QVariant>> items;

    bool contains(const QString& key) const;
    QVariant value(const QString& key) const; // null QVariant when absent
    QStringList keys() const;
    QVariantMap toMap() const;
    bool operator==(const LiteralDict& other) const { return items == other.items; }
};

struct LiteralResult {
    bool ok = false;
    QVariant value;  // the parsed tree when ok
    QString error;   // what went wrong, when !ok
    int offset = -1; // character offset of the error in the input, when !ok

    explicit operator bool() const { return ok; }
};

class LiteralParser {
public:
    enum class DictForm { Map, Ordered };

    struct Limits {
        // Characters of text, or bytes of UTF-8 input; the default is the
        // largest reply the cloud link accepts.
        int maxLength = 20480;
        int maxDepth = 16;
    };

    static LiteralResult parse(const QString& text, DictForm form = DictForm::Map);
    static LiteralResult parse(const QString& text, DictForm form, const Limits& limits);
    // UTF-8 bytes; invalid UTF-8 is an error, not a guess.
    static LiteralResult parseUtf8(const QByteArray& bytes, DictForm form = DictForm::Map);
    static LiteralResult parseUtf8(const QByteArray& bytes, DictForm form, const Limits& limits);

    // A LiteralDict anywhere in the tree turned into QVariantMap.
    static QVariant toPlain(const QVariant& value);
};

} // namespace varnel

Q_DECLARE_METATYPE(varnel::LiteralDict)
