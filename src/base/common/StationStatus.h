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
        bool known = false; // false until the link first says how it is
        bool open = false;
        QString port;
        QString problem; // why it is not open, for the tool tip
    };
    struct Storage {
        bool failing = false;
        QString reason;  // the operator's words for why storing fails
        qint64 kept = 0; // reports waiting to be stored
    };
    struct Disk {
        bool low = false;
        double freeGb = 0;
    };
    struct Cloud {
        bool known = false; // false until a datagram was answered or not
        bool ok = true;     // the latest forward or resend was answered
        qint64 pending = 0; // stored datagrams waiting for a resend
    };
    struct Snapshot {
        quint64 generation = 0; // changes whenever one of the parts below does
        Serial serial;
        qint64 lastFrameMs = 0;       // wall time of the last frame heard, 0 none
        qint64 lastFrameSteadyMs = 0; // the same on the steady clock (ages), 0 none
        qint64 openedSteadyMs = 0;    // steady time the port last opened, 0 never
        qint64 shortestIntervalS = 0; // shortest known report interval, 0 none known
        Storage storage;
        Disk disk;
        Cloud cloud;
    };

    // Milliseconds of the steady clock that ages are measured on (a step of
    // the wall clock moves no age).
    static qint64 steadyNowMs();

    // The process-wide status.
    static StationStatus& instance();

    void setSerial(const Serial& serial);
    // Every frame heard; does not change the generation (readers judge the age).
    void noteFrame(qint64 wallMs, qint64 steadyMs = steadyNowMs());
    void setShortestInterval(qint64 seconds);
    void setStorage(const Storage& storage);
    void setDisk(const Disk& disk);
    void setCloud(const Cloud& cloud);
    // A datagram to the cloud (forward or resend) was answered, or not.
    void noteCloudAnswer(bool answered);
    // Datagrams stored for the resend (a positive delta) or taken off it.
    void addCloudPending(qint64 delta);
    void setCloudPending(qint64 pending);

    Snapshot snapshot() const;
    quint64 generation() const;

    // Back to the state of a new process (tests).
    void reset();

private:
    mutable QMutex m_mutex;
    Snapshot m_now;
};

} // namespace varnel
