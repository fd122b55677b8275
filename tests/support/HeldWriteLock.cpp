#include "support/HeldWriteLock.h"

#include <QFile>
#include <QMutexLocker>
#include <sqlite3.h>

namespace varnel::test {

HeldWriteLock::HeldWriteLock(const QString& path, const QString& alsoRun)
{
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return;
    // No busy wait: a test may take the lock on the thread the code under test runs on.
    const QByteArray sql = QByteArrayLiteral("BEGIN IMMEDIATE;") + alsoRun.toUtf8();
    m_ok = sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

HeldWriteLock::~HeldWriteLock()
{
    release();
}

void HeldWriteLock::release()
{
    QMutexLocker lock(&m_mutex);
    if (!m_db)
        return;
    sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(m_db);
    m_db = nullptr;
}

} // namespace varnel::test
