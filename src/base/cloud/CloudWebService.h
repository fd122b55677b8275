#pragma once
// The cloud's HTTPS JSON service: an instrument's base data and the download
// address of a software package for this gateway.
//
// Request body: {"data": "<inner>"}, where the inner text is
// {"body":{},"header":{...}} without blanks and the outer object has one blank
// after the colon; everything outside printable ASCII is written as \u escapes.
#include <QByteArray>
#include <QString>
#include <optional>

#include "common/Record.h"
#include "settings/Constants.h"

namespace varnel {

class ErrorLog;

class CloudWebService {
public:
    // Fetches the base data of instrument `pid` (its product id, digits only)
    // and stores it with DBSqlHandle::updateRealtimeBaseConf. Never throws;
    // failures go to `errlog` (null: nothing is logged).
    static void getBasicDataFromCloud(const QString& pid, ErrorLog* errlog);
    static void getBasicDataFromCloud(const QString& pid, ErrorLog* errlog, const conf::CloudEndpoints& endpoints);

    // Asks for the download address of version `version` for gateway
    // `machex`; the address, or nothing. Never throws.
    static std::optional<QString> getVersionFileUrl(const QString& machex, const QString& version, ErrorLog* errlog);
    static std::optional<QString> getVersionFileUrl(const QString& machex, const QString& version, ErrorLog* errlog,
                                                    const conf::CloudEndpoints& endpoints);

    // What a reply asks of the station, read without the network or the
    // database: the base data to store, or the info line the reply is worth.
    // Throws CloudFailure for a reply that is not JSON, is nested deeper than
    // kMaxJsonDepth, or is a success without a body object; `source` names
    // where it came from in that message.
    struct BaseDataReply {
        std::optional<Record> update;
        QString infoLine; // when there is nothing to store
    };
    static BaseDataReply readBaseDataReply(const QByteArray& body, const QString& source);
    struct VersionFileReply {
        std::optional<QString> url;
        QString infoLine; // on success too: " get url  is ..."
        QString failure;  // a forever_url that is not a text
    };
    static VersionFileReply readVersionFileReply(const QByteArray& body, const QString& source);

    // The request bodies. baseDataBody throws VarnelError when `pid` is not
    // a decimal number.
    static QByteArray baseDataBody(const QString& pid);
    static QByteArray versionFileBody(const QString& machex, const QString& version);

    // A JSON string literal with every character outside printable ASCII
    // (controls, DEL and beyond) as \uXXXX, as standard JSON writers do.
    static QString jsonString(const QString& text);

    static constexpr int kTimeoutMs = 2000;
    // Containers inside one another that a reply may hold; a deeper one is
    // refused while it is parsed, so nothing after (its text for the log,
    // its conversion) ever recurses further.
    static constexpr int kMaxJsonDepth = 64;
};

} // namespace varnel
