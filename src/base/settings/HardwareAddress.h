#pragma once
// The gateway's identity: the host's network hardware address as 12 lowercase
// hexadecimal digits, and the start-up rule that stores it in DEFAULT machex.
#include <QList>
#include <QString>

namespace varnel {

class Settings;

struct NetworkAdapter {
    QString name;
    bool loopback = false;
    QString hardwareAddress; // as the system shows it, e.g. "0A:1B:2C:3D:4E:5F"
};

class HardwareAddress {
public:
    // 12 lowercase hex digits of a 48-bit address text ("0a:1b:...", "0A-1B-..."),
    // or an empty text when it is not a 6-byte address.
    static QString normalize(const QString& systemText);
    // The first adapter by name that is not a loopback and has a non-zero
    // 48-bit address, so the choice stays the same from start to start.
    // Empty when there is none.
    static QString choose(QList<NetworkAdapter> adapters);
    // The host's adapters as the operating system lists them.
    static QList<NetworkAdapter> hostAdapters();
    // choose(hostAdapters()).
    static QString host();
    // Stores `address` in DEFAULT machex when it is 12 digits long and differs
    // from the stored one; returns whether it changed. Throws SettingsError
    // when DEFAULT or machex is missing.
    static bool applyMachex(Settings& settings, const QString& address);
};

} // namespace varnel
