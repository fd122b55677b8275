#include "gui/MonitorCard.h"

#include <QPaintEvent>
#include <QPainter>

namespace varnel {

MonitorCard::MonitorCard(std::shared_ptr<const MonitorCardFace> face, QWidget* parent)
    : QWidget(parent), m_face(std::move(face))
{
    // The white rounded card comes from the style sheet (body_list_block).
    setAttribute(Qt::WA_StyledBackground, true);
}

void MonitorCard::setCaptionColor(const QColor& colour)
{
    if (colour == m_captionColor)
        return;
    m_captionColor = colour;
    update();
}

void MonitorCard::setLamp(const QPixmap& pixmap)
{
    if (pixmap.cacheKey() == m_lamp.cacheKey())
        return;
    const QRect old(QPoint(kLampX, kLampY), m_lamp.size());
    m_lamp = pixmap;
    update(old.united(QRect(QPoint(kLampX, kLampY), m_lamp.size())));
}

void MonitorCard::setArrow(int index, const QPixmap& pixmap)
{
    if (index < 0 || index >= 3 || pixmap.cacheKey() == m_arrows[index].cacheKey())
        return;
    m_arrows[index] = pixmap;
    update(m_face->arrowX, m_face->arrowY[index], kArrowSide, kArrowSide);
}

void MonitorCard::setBuilt(bool built)
{
    if (built == m_built)
        return;
    m_built = built;
    update();
}

void MonitorCard::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    if (!m_built) {
        emit wanted();
        return;
    }
    // The styled background is already painted (WA_StyledBackground); this
    // adds the fixed parts where a label of each would stand.
    QPainter painter(this);
    if (!m_lamp.isNull())
        painter.drawPixmap(kLampX, kLampY, m_lamp);
    if (!m_face->signalIcon.isNull())
        painter.drawPixmap(10, 240, m_face->signalIcon);

    painter.setPen(m_captionColor);
    painter.setFont(font());
    for (int i = 0; i < 5; ++i) {
        const QRect box(m_face->captionX, m_face->captionY[i], m_face->captionWidth, 20);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, m_face->captions[i]);
    }
    for (int i = 0; i < 3; ++i) {
        if (!m_arrows[i].isNull())
            painter.drawPixmap(m_face->arrowX, m_face->arrowY[i], m_arrows[i]);
    }
}

} // namespace varnel
