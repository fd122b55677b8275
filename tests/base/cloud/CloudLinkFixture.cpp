#include "CloudLinkFixture.h"

#include <QFile>
#include <QtEndian>

#include "storage/StorageClock.h"

namespace varnel::test {

void CloudLinkTest::SetUp()
{
    db = std::make_unique<TestDatabase>(dir, TestDatabase::Catalogue::Skip);
    errlog = std::make_unique<ErrorLog>(dir.file(QStringLiteral("/log/error.log")));
    ErrorLog::setInstance(errlog.get());
    storage::setClock(&clock);
}

void CloudLinkTest::TearDown()
{
    cloud.reset();
    Settings::setShared(nullptr);
    storage::setClock(nullptr);
    ErrorLog::setInstance(nullptr);
}

void CloudLinkTest::startCloud(const CloudServerProcess::Options& options)
{
    cloud = std::make_unique<CloudServerProcess>(options);
    QString error;
    ASSERT_TRUE(cloud->start(&error)) << error.toStdString();
    loadSettings(settingsText(cloud->urlKeys()));
}

QString CloudLinkTest::settingsText(const QString& urlKeys) const
{
    return QStringLiteral(
               "[DEFAULT]\nmachex = %1\nversion = %2\ntime_unit = D\ninterval = 1\n"
               "[DATA]\nalarm_alert_number = \"\"\n"
               "[SYSINFO]\nstart_time = 0\n"
               "[SERVER]\nserial_port = /dev/null\nbaudrate = 9600\n%3"
               "[URL]\nabout_file = static/image/about.png\n%4"
               "[GRADEUP]\n")
        .arg(kMachex, kVersion, cloud ? cloud->serverKeys() : QString(), urlKeys);
}

void CloudLinkTest::loadSettings(const QString& text)
{
    dir.write(QStringLiteral("/conf/config.ini"), text.toUtf8());
    Settings::setShared(nullptr);
    settings = Settings::load(dir.file(QStringLiteral("/conf/config.ini")));
    Settings::setShared(settings.get());
}

QString CloudLinkTest::errorLogText() const
{
    return QString::fromUtf8(dir.read(QStringLiteral("/log/error.log")));
}

QStringList CloudLinkTest::errorLogLines() const
{
    return dir.readLines(QStringLiteral("/log/error.log"));
}

QByteArray CloudLinkTest::telemetryDatagram(quint32 instrument, quint16 messageId, quint8 fill)
{
    QByteArray d;
    d.append(char(0x40));
    d.append(char(0x02));
    d.append(char(messageId >> 8));
    d.append(char(messageId & 0xFF));
    d.append(char(0xB2));
    d.append("05", 2);
    d.append(char(0xFF));
    uchar number[4];
    qToBigEndian(instrument, number);
    d.append(reinterpret_cast<const char*>(number), 4);
    d.append(QByteArray(36, char(fill)));        // rest of the instrument payload
    d.append(QByteArray("\x65\x53\xf1\x00", 4)); // gateway receive time
    d.append(kMachex.toLatin1());
    return d;
}

} // namespace varnel::test
