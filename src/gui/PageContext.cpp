#include "gui/PageContext.h"

#include "common/Clock.h"
#include "display/DisplayFormat.h"
#include "gui/PictureCache.h"
#include "log/ErrorLog.h"

namespace varnel {

namespace {

using Formatter = QString (*)(const QVariant&, const QVariant&);

QString shown(ErrorLog* log, Formatter format, const QVariant& value, const QVariant& status)
{
    try {
        return format(value, status);
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(log, QString::fromUtf8(e.what()));
        return QStringLiteral("-");
    }
}

} // namespace

PageContext::PageContext(const QString& baseDir, const QSize& desktop, ErrorLog* errlog)
    : m_baseDir(baseDir), m_desktop(desktop), m_errorLog(errlog),
      m_pictures(std::make_unique<PictureCache>(baseDir + QStringLiteral("/static/image"))), m_clock(Clock::system())
{
}

PageContext::~PageContext() = default;

void PageContext::setClock(Clock* clock)
{
    m_clock = clock ? clock : Clock::system();
}

QString PageContext::percent_show(const QVariant& value, const QVariant& status) const
{
    return shown(m_errorLog, display::percentText, value, status);
}

QString PageContext::quality_show(const QVariant& weight, const QVariant& status) const
{
    return shown(m_errorLog, display::qualityText, weight, status);
}

QString PageContext::pressure_show(const QVariant& value, const QVariant& status) const
{
    return shown(m_errorLog, display::pressureText, value, status);
}

QString PageContext::temperature_show(const QVariant& value, const QVariant& status) const
{
    return shown(m_errorLog, display::temperatureText, value, status);
}

QString PageContext::liquid_height_show(const QVariant& height, const QVariant& status) const
{
    return shown(m_errorLog, display::liquidHeightText, height, status);
}

} // namespace varnel
