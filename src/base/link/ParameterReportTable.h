#pragma once
// The parameter-report handlers as one family: one row per URI describes the
// value field after the instrument number and how it becomes the report's
// value. Every member shares the same decode and queue steps.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVector>

#include "common/SafeQueue.h"
#include "link/HandlerTable.h"

namespace varnel {

class ErrorLog;

// One element of the value field (big-endian).
enum class ValueField { U8, U16, U32, I16, F32, Text };

enum class ValueForm {
    Number,      // one element: the whole number, or the f32 widened, unrounded
    RoundedText, // each f32 rounded to `places`, number text form, joined by ","
    TwoDecimals, // each f32 rounded to `places`, then written with two decimals
    IntegerList, // each whole number in decimal, joined by ","
    Text,        // UTF-8, ill-formed sequences dropped
    TextToComma, // as Text, up to (not including) the first ","
};

struct ParameterReport {
    const char* uri;
    bool post; // reported as POST ("post_" handler) instead of PUT
    ValueField field;
    int count; // elements (bytes for Text); 0 with Text: the rest of the payload
    ValueForm form;
    int places; // decimals for the rounded forms

    // Instrument number plus the value field.
    int bytesNeeded() const;
    QString handlerName() const;
};

// Every handled parameter URI, "i0" included.
const QVector<ParameterReport>& parameterReports();
const ParameterReport* findParameterReport(const QString& uri);

// Decodes the value field of a payload that has at least bytesNeeded() bytes.
QVariant parameterValue(const ParameterReport& row, const QByteArray& payload);

// The whole handler: length check, the report {uri, product id, value} into
// the queue. Too short: logged, refused. Other failures: logged, accepted.
HandlerResult handleParameterReport(const ParameterReport& row, const QByteArray& payload, DataQueue* que,
                                    ErrorLog* errlog);

} // namespace varnel
