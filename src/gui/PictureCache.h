#pragma once
// Every picture of the station's screens loaded once: the pages, the main
// window and the alarm popups take their pixmaps and icons from here, so a
// thousand cards share one pixmap per lamp, tank, arrow and icon.
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace varnel {

class PictureCache {
public:
    // `imageDir`: the program directory's static/image folder.
    explicit PictureCache(QString imageDir);

    // A file below the image folder. An SVG is drawn at `size` square (20
    // when 0); another picture is scaled smoothly to `size` when given. A
    // missing or unreadable file gives a null pixmap, also cached.
    QPixmap pixmap(const QString& file, QSize size = QSize());
    QIcon icon(const QString& file);

private:
    QString m_dir;
    QHash<QString, QPixmap> m_pixmaps;
    QHash<QString, QIcon> m_icons;
};

} // namespace varnel
