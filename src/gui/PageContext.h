#pragma once
// What the window hands its pages and dialogs: the program directory, the
// screen the pages are laid out for, the clock that judges ages and names
// exports, the pictures loaded once for every card and popup, the error log,
// and the display functions that turn stored readings into the texts every
// page and export shows. Owned by the window; pages keep a reference, so a
// clock set after they were built (tests, screenshots) is theirs too.
#include <QSize>
#include <QString>
#include <QVariant>
#include <memory>

namespace varnel {

class Clock;
class ErrorLog;
class PictureCache;

class PageContext {
public:
    // The pictures come from baseDir/static/image.
    PageContext(const QString& baseDir, const QSize& desktop, ErrorLog* errlog);
    ~PageContext();
    PageContext(const PageContext&) = delete;
    PageContext& operator=(const PageContext&) = delete;

    const QString& base_dir() const { return m_baseDir; }
    QSize desktop() const { return m_desktop; }
    int desktop_width() const { return m_desktop.width(); }
    int desktop_height() const { return m_desktop.height(); }
    ErrorLog* error_log() const { return m_errorLog; }
    PictureCache* pictures() const { return m_pictures.get(); }

    // The system clock unless another is set; null sets the system clock again.
    Clock* clock() const { return m_clock; }
    void setClock(Clock* clock);

    // A reading that cannot be formatted is logged and shown as "-".
    QString percent_show(const QVariant& value, const QVariant& status) const;
    QString quality_show(const QVariant& weight, const QVariant& status) const;
    QString pressure_show(const QVariant& value, const QVariant& status) const;
    QString temperature_show(const QVariant& value, const QVariant& status) const;
    QString liquid_height_show(const QVariant& height, const QVariant& status) const;

private:
    QString m_baseDir;
    QSize m_desktop;
    ErrorLog* m_errorLog;
    std::unique_ptr<PictureCache> m_pictures;
    Clock* m_clock;
};

} // namespace varnel
