#include "GuiFixture.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include "gui/Main.h"
#include "log/ErrorLog.h"
#include "settings/Settings.h"

namespace varnel::test {

namespace {

const char* const kConfig =
    "[DEFAULT]\n"
    "machex = 0242ac110002\n"
    "base_dir_info = %1\n"
    "version = 1.0.0\n"
    "[DATA]\n"
    "alarm_alert_number = \"\"\n"
    "lora_check_result = -1\n"
    "mode = 0\n"
    "[SYSINFO]\n"
    "start_time = 0\n"
    "[SERVER]\n"
    "serial_port = /dev/null\n"
    "baudrate = 115200\n"
    "[URL]\n"
    "[GRADEUP]\n";

void copyTree(const QString& from, const QString& to)
{
    QDir source(from);
    QDir().mkpath(to);
    for (const QString& name : source.entryList(QDir::Files))
        QFile::copy(source.filePath(name), to + QLatin1Char('/') + name);
}

} // namespace

GuiFixture::GuiFixture()
{
    // The staged images when the build has them, else only the style sheet.
    copyTree(QStringLiteral(VARNEL_STAGE_DIR "/static/image"), dir.file(QStringLiteral("/static/image")));
    copyTree(QStringLiteral(VARNEL_SOURCE_DIR "/resources/static/image"), dir.file(QStringLiteral("/static/image")));
    copyTree(QStringLiteral(VARNEL_SOURCE_DIR "/resources/static/qss"), dir.file(QStringLiteral("/static/qss")));
    dir.write(QStringLiteral("/conf/config.ini"), QString::fromLatin1(kConfig).arg(dir.path()).toUtf8());
    settings = Settings::load(dir.file(QStringLiteral("/conf/config.ini")));
    log = std::make_unique<ErrorLog>(dir.file(QStringLiteral("/log/error.log")), &clock);
    ErrorLog::setInstance(log.get());
    db = std::make_unique<TestDatabase>(dir, TestDatabase::Catalogue::Skip);
}

GuiFixture::~GuiFixture()
{
    m_main.reset();
    ErrorLog::setInstance(nullptr);
}

QVariantMap GuiFixture::normalInstrument(const QString& productId, qint64 updateTime)
{
    return {
        {QStringLiteral("product_id"), productId},
        {QStringLiteral("device_name"), QStringLiteral("罐 %1").arg(productId.right(3))},
        {QStringLiteral("product_version"), QStringLiteral("VT-3")},
        {QStringLiteral("update_time"), updateTime},
        {QStringLiteral("dataup_interval"), 60},
        {QStringLiteral("percent"), 50.0},
        {QStringLiteral("percent_status"), 0},
        {QStringLiteral("liquid_height"), 120},
        {QStringLiteral("pressure"), 0.8},
        {QStringLiteral("pressure_status"), 0},
        {QStringLiteral("temperature"), -150.0},
        {QStringLiteral("temperature_status"), 0},
        {QStringLiteral("quality"), 2250.0},
        {QStringLiteral("media"), 0},
        {QStringLiteral("signal"), 25},
        {QStringLiteral("vessel_type"), 0},
        {QStringLiteral("nominal_volume"), 10000},
        {QStringLiteral("percent_confirm"), 1},
        {QStringLiteral("pressure_confirm"), 1},
        {QStringLiteral("temperature_confirm"), 1},
    };
}

void GuiFixture::addInstrument(const QVariantMap& columns)
{
    QStringList names;
    QStringList marks;
    QVariantList values;
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        names << it.key();
        marks << QStringLiteral("?");
        values << it.value();
    }
    db->query(QStringLiteral("INSERT INTO realtime_data (%1) VALUES (%2)").arg(names.join(','), marks.join(',')),
              values);
}

QVariant GuiFixture::column(const QString& productId, const QString& name) const
{
    return db->scalar(QStringLiteral("SELECT %1 FROM realtime_data WHERE product_id = ?").arg(name), {productId});
}

Main* GuiFixture::main(const QSize& desktop)
{
    if (!m_main) {
        m_main = std::make_unique<Main>(log.get(), settings.get(), &que, desktop);
        m_main->setClock(&clock);
    }
    return m_main.get();
}

void GuiFixture::destroyMain()
{
    m_main.reset();
}

QString GuiFixture::openAlarmList() const
{
    return settings->text(QStringLiteral("DATA"), QStringLiteral("alarm_alert_number"));
}

QStringList GuiFixture::errorLines() const
{
    return dir.readLines(QStringLiteral("/log/error.log"));
}

} // namespace varnel::test
