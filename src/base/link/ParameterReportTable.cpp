#include "link/ParameterReportTable.h"

#include <QStringList>

#include "common/NumberText.h"
#include "common/VarnelError.h"
#include "link/LenientUtf8.h"
#include "link/PayloadReader.h"
#include "log/ErrorLog.h"
#include "log/Logged.h"
#include "settings/Constants.h"

namespace varnel {

namespace {

constexpr int kNumberBytes = 4; // instrument number before every value field

int fieldWidth(ValueField field)
{
    switch (field) {
    case ValueField::U8:
    case ValueField::Text:
        return 1;
    case ValueField::U16:
    case ValueField::I16:
        return 2;
    case ValueField::U32:
    case ValueField::F32:
        return 4;
    }
    return 1;
}

// Element `index` of the value field as a number (whole numbers as
// qlonglong when they may exceed int).
QVariant element(const PayloadReader& in, ValueField field, int index)
{
    const int offset = kNumberBytes + index * fieldWidth(field);
    switch (field) {
    case ValueField::U8:
        return int(in.u8(offset));
    case ValueField::U16:
        return int(in.u16(offset));
    case ValueField::I16:
        return int(in.i16(offset));
    case ValueField::U32:
        return qlonglong(in.u32(offset));
    case ValueField::F32:
        return in.f32(offset);
    case ValueField::Text:
        break;
    }
    throw VarnelError(QStringLiteral("text field read as a number"));
}

QString joinedElements(const ParameterReport& row, const PayloadReader& in)
{
    QStringList parts;
    for (int i = 0; i < row.count; ++i) {
        const QVariant v = element(in, row.field, i);
        switch (row.form) {
        case ValueForm::RoundedText:
            parts << numberText(roundTo(v.toDouble(), row.places));
            break;
        case ValueForm::TwoDecimals:
            parts << fixedText(roundTo(v.toDouble(), row.places), 2);
            break;
        default:
            parts << QString::number(v.toLongLong());
            break;
        }
    }
    return parts.join(QLatin1Char(','));
}

} // namespace

int ParameterReport::bytesNeeded() const
{
    return kNumberBytes + fieldWidth(field) * count;
}

QString ParameterReport::handlerName() const
{
    return (post ? QStringLiteral("post_") : QStringLiteral("put_")) + QLatin1String(uri);
}

const QVector<ParameterReport>& parameterReports()
{
    using F = ValueField;
    using V = ValueForm;
    constexpr int cfg = conf::CONFIG_NUMBER;
    static const QVector<ParameterReport> rows = {
        // one unsigned byte
        {"a0", false, F::U8, 1, V::Number, 0},
        {"a1", false, F::U8, 1, V::Number, 0},
        {"l2", false, F::U8, 1, V::Number, 0},
        {"l5", false, F::U8, 1, V::Number, 0},
        {"l7", false, F::U8, 1, V::Number, 0},
        {"l8", false, F::U8, 1, V::Number, 0},
        {"m0", false, F::U8, 1, V::Number, 0},
        {"p5", false, F::U8, 1, V::Number, 0},
        {"p8", false, F::U8, 1, V::Number, 0},
        {"s1", false, F::U8, 1, V::Number, 0},
        {"s9", false, F::U8, 1, V::Number, 0},
        {"t1", false, F::U8, 1, V::Number, 0},
        {"v0", false, F::U8, 1, V::Number, 0},
        {"w4", false, F::U8, 1, V::Number, 0},
        {"w7", false, F::U8, 1, V::Number, 0},
        {"w8", false, F::U8, 1, V::Number, 0},
        {"g1", false, F::U8, 1, V::Number, 0},
        {"g4", false, F::U8, 1, V::Number, 0},
        {"i0", true, F::U8, 1, V::Number, 0},
        // 16 and 32 bits
        {"k0", false, F::U16, 1, V::Number, 0},
        {"s0", false, F::U16, 1, V::Number, 0},
        {"s5", false, F::U16, 1, V::Number, 0},
        {"s6", false, F::U16, 1, V::Number, 0},
        {"v1", false, F::U32, 1, V::Number, 0},
        {"v2", false, F::U32, 1, V::Number, 0},
        {"s8", false, F::U32, 1, V::Number, 0},
        // floating point
        {"d2", false, F::F32, 1, V::Number, 0},
        {"m1", false, F::F32, 1, V::RoundedText, cfg},
        {"m2", false, F::F32, 1, V::RoundedText, cfg},
        {"p3", false, F::F32, 1, V::RoundedText, cfg},
        {"p6", false, F::F32, 1, V::RoundedText, cfg},
        {"p11", false, F::F32, 1, V::RoundedText, cfg},
        {"p12", false, F::F32, 1, V::RoundedText, cfg},
        {"c1", false, F::F32, 3, V::RoundedText, 1},
        {"d3", false, F::F32, 5, V::RoundedText, conf::FIX_NUMBER},
        {"p4", false, F::F32, 2, V::TwoDecimals, cfg},
        {"p13", false, F::F32, 2, V::RoundedText, cfg},
        // lists of whole numbers
        {"l6", false, F::U8, 2, V::IntegerList, 0},
        {"t4", false, F::I16, 2, V::IntegerList, 0},
        {"p2", false, F::U16, 3, V::IntegerList, 0},
        {"p10", false, F::U16, 3, V::IntegerList, 0},
        {"t2", false, F::U16, 4, V::IntegerList, 0},
        // text
        {"k1", false, F::Text, 27, V::Text, 0},
        {"i1", false, F::Text, 0, V::TextToComma, 0},
        {"s4", false, F::Text, 0, V::TextToComma, 0},
    };
    return rows;
}

const ParameterReport* findParameterReport(const QString& uri)
{
    for (const ParameterReport& row : parameterReports()) {
        if (uri == QLatin1String(row.uri))
            return &row;
    }
    return nullptr;
}

QVariant parameterValue(const ParameterReport& row, const QByteArray& payload)
{
    const PayloadReader in(payload);
    switch (row.form) {
    case ValueForm::Number:
        return element(in, row.field, 0);
    case ValueForm::RoundedText:
    case ValueForm::TwoDecimals:
    case ValueForm::IntegerList:
        return joinedElements(row, in);
    case ValueForm::Text:
    case ValueForm::TextToComma: {
        const QString text = decodeUtf8Dropping(in.bytes(kNumberBytes, row.count > 0 ? row.count : -1));
        if (row.form == ValueForm::Text)
            return text;
        const int comma = text.indexOf(QLatin1Char(','));
        return comma < 0 ? text : text.left(comma);
    }
    }
    return {};
}

HandlerResult handleParameterReport(const ParameterReport& row, const QByteArray& payload, DataQueue* que,
                                    ErrorLog* errlog)
{
    if (payload.size() < row.bytesNeeded()) {
        VARNEL_ERRLOG(errlog, QStringLiteral("%1: payload of %2 bytes is too short, %3 needed")
                                  .arg(row.handlerName())
                                  .arg(payload.size())
                                  .arg(row.bytesNeeded()));
        return HandlerResult::refused();
    }
    VARNEL_RUN_LOGGED(errlog, row.handlerName(), [&] {
        ParameterValueReport report{QLatin1String(row.uri), productIdOf(PayloadReader(payload).u32(0)),
                                    parameterValue(row, payload)};
        if (!que)
            VARNEL_FAIL(QStringLiteral("no data queue"));
        que->put(std::move(report));
    });
    return HandlerResult::accepted();
}

} // namespace varnel
