#pragma once
// Built-in constants (conf/settings) and the deployment's cloud addresses.
#include <QString>

namespace varnel {

class Settings;

namespace conf {

inline const QString db_file_path = QStringLiteral("/bin/data.db");
inline const QString config_file_path = QStringLiteral("/conf/config.ini");

// Built-in cloud defaults; the deployment overrides them with the optional keys
// SERVER coap_host, SERVER coap_port, URL cloud_base_url and URL ca_file.
inline const QString COAP_HOST = QStringLiteral("127.0.0.1");
constexpr quint16 COAP_PORT = 5683;
inline const QString CLOUD_BASE_URL = QStringLiteral("https://127.0.0.1:8443");

inline const QString getDeviceInfo_path = QStringLiteral("/repeaterapp/getinfobyid");
inline const QString postVersionUpResToCloud_path = QStringLiteral("/repeaterapp/postupres");
inline const QString geitVersionFile_path = QStringLiteral("/repeaterapp/getupfileurl");

constexpr int FIX_NUMBER = 3;    // decimals of the five "d3" calibration values
constexpr int CONFIG_NUMBER = 6; // decimals of floating-point parameter values

// Where the cloud is, after the optional overrides of the settings object.
struct CloudEndpoints {
    QString coapHost = COAP_HOST;
    quint16 coapPort = COAP_PORT;
    QString baseUrl = CLOUD_BASE_URL;
    QString caFile; // empty: the system's certificate store

    QString getDeviceInfo_url() const { return baseUrl + getDeviceInfo_path; }
    QString postVersionUpResToCloud() const { return baseUrl + postVersionUpResToCloud_path; }
    QString geitVersionFile() const { return baseUrl + geitVersionFile_path; }
};

// Reads the overrides from `settings` (the shared object when null); absent or
// empty keys fall back to the built-in defaults without a word.
CloudEndpoints cloudEndpoints(const Settings* settings = nullptr);

// The JSON service is HTTPS with certificate checks, never anything else:
// throws VarnelError naming URL cloud_base_url unless `ep.baseUrl` is an
// https address with a host.
void requireHttpsCloud(const CloudEndpoints& ep);

} // namespace conf
} // namespace varnel
