#pragma once
// Record writers, the downlink configuration queue and the cloud send
// bookkeeping. Class-level operations; failures are logged, never thrown.
#include <QByteArray>
#include <QString>
#include <optional>

#include "common/Record.h"

namespace varnel {

// What goes out with an instrument's acknowledgement.
struct DownConfig {
    QByteArray bytes; // 4-byte URI field + value
    // A datagram the link forwards to the cloud with these bytes (the notice
    // of a restart handed over), or empty.
    QByteArray cloudNotice;
};

class DBSqlHandle {
public:
    // Generic writers: the column list of the table is read at run time and
    // each value bound as a number exactly when the declared type is one of
    // int2, int4, int8, real, float (case-sensitive).
    static void insertRealtimeData(const Record& record);
    static void updateRealtimeData(const Record& record);
    static void insertHisData(const Record& record);
    static void updateRealtimeBaseConf(const Record& record);

    // The configuration for the instrument's chosen pending entry, or
    // nothing. Entries that cannot be encoded stay pending and are passed
    // over (logged once); the next one goes out. A restart handed over is
    // closed here and comes with the notice for the cloud.
    static std::optional<DownConfig> getDownConfig(const QString& productId);
    // Why `val` could never be delivered as parameter `uri` (outside its
    // field's range, a wrong number of items, not a number), or nothing when
    // it can be encoded. The pages refuse such a value before queueing it.
    static std::optional<QString> configValueProblem(const QString& uri, const QString& val);
    // The text in which the instrument's report of `uri` will carry `val`
    // ("1.5,2" for p4 gives "1.50,2.00", "100" for d2 "100.0"): the form a
    // pending value must have for that report to confirm it. A value that
    // cannot be encoded comes back trimmed, as it is.
    static QString queuedText(const QString& uri, const QString& val);
    // Entries with product_id, uri, col_name, val (stored in queuedText form).
    // True when the last insert stored.
    static bool inserConfigLog(const RecordList& entries);
    static bool cancelConfigLog(const QString& productId, const QString& colName);

    // Stores a datagram in rowdata_send when no reply came (isSendOK false)
    // and counts it among those waiting for the resend (StationStatus).
    static void insertSendCloudRes(const QByteArray& content, bool isSendOK,
                                   const std::optional<QString>& res = std::nullopt);
    // Counts the stored datagrams still to be resent (not given up as
    // "ERROR") into StationStatus; false when the count failed.
    static bool recountUnsent();
};

} // namespace varnel
