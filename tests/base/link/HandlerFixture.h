#pragma once
// The instrument handlers registered in a table of their own, with a data
// queue and an error log in a temporary folder. The lookup of pending
// configuration is the test's own and records when it was asked.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include "link/HandlerTable.h"
#include "link/InstrumentHandlers.h"
#include "log/ErrorLog.h"

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace varnel::test {

class HandlerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        errlog = std::make_unique<ErrorLog>(dir.filePath(QStringLiteral("log/error.log")));
        registerInstrumentHandlers(table, &queue, errlog.get(), [this](const QString& id) {
            askedFor << id;
            queuedWhenAsked << int(queue.size());
            const std::optional<QByteArray> bytes = lookup(id);
            return bytes ? std::optional<DownConfig>(DownConfig{*bytes, notice}) : std::nullopt;
        });
    }

    HandlerResult call(const QString& name, const QByteArray& payload)
    {
        const Handler* h = table.find(name);
        if (!h) {
            ADD_FAILURE() << "no handler " << name.toStdString();
            return HandlerResult::refused();
        }
        return (*h)(payload);
    }

    QString logText() const
    {
        QFile f(errlog->filePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir dir;
    std::unique_ptr<ErrorLog> errlog;
    DataQueue queue;
    HandlerTable table;
    QStringList askedFor;
    QList<int> queuedWhenAsked;
    std::function<std::optional<QByteArray>(const QString&)> lookup = [](const QString&) {
        return std::optional<QByteArray>();
    };
    // The notice for the cloud that comes with the bytes the lookup gives.
    QByteArray notice;
};

} // namespace varnel::test
