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

    // The request bodies. baseDataBody throws VarnelError when `pid` is not
    // a decimal number.
    static QByteArray baseDataBody(const QString& pid);
    static QByteArray versionFileBody(const QString& machex, const QString& version);

    // A JSON string literal with every character outside printable ASCII
    // (controls, DEL and beyond) as \uXXXX, as standard JSON writers do.
    static QString jsonString(const QString& text);

    static constexpr int kTimeoutMs = 2000;
};

} // namespace varnel
