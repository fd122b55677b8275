#pragma once
// What the station knows of its own health, for the operator: set by the
// workers (serial link, processing, cloud) as things change, read by the
// window as one snapshot. Counts and states only, never a table, so keeping
// it up to date costs nothing per report.
#include <QMutex>
#include <QString>
#include <QtGlobal>

namespace varnel {

class StationStatus {
public:
    struct Serial {
        bool known = false;  // false until the link first says how it is
        bool open = false;
        QString port;
        QString problem;  // why it is not open, for the tool tip
    };
    struct Storage {
        bool failing = false;
        QString reason;  // the operator's words for why storing fails
        qint64 kept = 0;  // reports waiting to be stored
    };
    struct Disk {
        bool low = false;
        double freeGb = 0;
    };
    struct Cloud {
        bool known = false;
        bool ok = true;
        qint64 pending = 0;  // stored datagrams waiting for a resend
    };
    struct Snapshot {
        quint64 generation = 0;  // changes whenever one of the parts below does
        Serial serial;
        qint64 lastFrameMs = 0;  // wall time of the last frame heard, 0 none
        Storage storage;
        Disk disk;
        Cloud cloud;
    };

    // The process-wide status.
    static StationStatus& instance();

    void setSerial(const Serial& serial);
    // Every frame heard; does not change the generation (readers judge the age).
    void noteFrame(qint64 wallMs);
    void setStorage(const Storage& storage);
    void setDisk(const Disk& disk);
    void setCloud(const Cloud& cloud);

    Snapshot snapshot() const;
    quint64 generation() const;

    // Back to the state of a new process (tests).
    void reset();

private:
    mutable QMutex m_mutex;
    Snapshot m_now;
};

} // namespace varnel
