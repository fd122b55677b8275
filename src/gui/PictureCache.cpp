#include "gui/PictureCache.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace varnel {

PictureCache::PictureCache(QString imageDir) : m_dir(std::move(imageDir))
{
    if (!m_dir.endsWith(QLatin1Char('/')))
        m_dir += QLatin1Char('/');
}

QPixmap PictureCache::pixmap(const QString& file, QSize size)
{
    const QString key = QStringLiteral("%1@%2x%3").arg(file).arg(size.width()).arg(size.height());
    auto it = m_pixmaps.constFind(key);
    if (it != m_pixmaps.constEnd())
        return *it;
    const QString path = m_dir + file;
    QPixmap picture;
    if (file.endsWith(QStringLiteral(".svg"))) {
        QSvgRenderer renderer(path);
        if (renderer.isValid()) {
            const QSize side = size.isValid() ? size : QSize(20, 20);
            picture = QPixmap(side);
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            renderer.render(&painter);
        }
    } else {
        QImage image(path);
        if (!image.isNull() && size.isValid() && image.size() != size)
            image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        picture = QPixmap::fromImage(image);
    }
    m_pixmaps.insert(key, picture);
    return picture;
}

QIcon PictureCache::icon(const QString& file)
{
    auto it = m_icons.constFind(file);
    if (it != m_icons.constEnd())
        return *it;
    // Built from the shared pixmap, so icon and picture are one copy.
    const QPixmap picture = pixmap(file);
    const QIcon made = picture.isNull() ? QIcon() : QIcon(picture);
    m_icons.insert(file, made);
    return made;
}

} // namespace varnel
