#pragma once
// One station per program directory: an exclusive flock(2) on
// log/station.lock, taken before anything else is opened and held for the
// life of the process (the kernel lets go on any exit, kill -9 included).
// The holder's pid is written into the file, so a second start can name it
// and the package's scripts can stop it (`flock -n` tells whether it runs).
#include <QString>

namespace varnel {

class StationLock {
public:
    enum class Outcome { Taken, HeldByAnother, Failed };

    // The lock file of a program directory.
    static QString lockPath(const QString& programDir);

    // Tries once, without waiting. On HeldByAnother `holderPid()` is the
    // running station's pid (0 when it has not written it yet); on Failed
    // `problem()` says why (a directory that cannot be made, a file that
    // cannot be opened).
    // Once taken, the descriptor is never closed: the lock is kept for the
    // rest of the process, whatever happens to this object.
    Outcome acquire(const QString& programDir);

    qint64 holderPid() const { return m_holderPid; }
    QString problem() const { return m_problem; }

private:
    qint64 m_holderPid = 0;
    QString m_problem;
};

} // namespace varnel
