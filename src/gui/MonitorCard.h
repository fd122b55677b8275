#pragma once
// One instrument card of the scene monitor. The parts that never take input
// and are the same kind on every card (status lamp, the five captions, the
// alarm arrows and the signal icon) are painted by the card itself instead of
// being child labels: with a window style sheet every child widget costs a
// style-rule match at construction and again at polish, and a full station
// has hundreds of cards.
#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <memory>

namespace varnel {

// Where a card paints its fixed parts; shared by all cards of one page.
struct MonitorCardFace {
    QString captions[5];
    int captionX = 0;
    int captionY[5] = {};
    int captionWidth = 0;  // a longer caption runs on, unclipped, as a fitted label would
    int arrowX = 0;
    int arrowY[3] = {};
    QPixmap signalIcon;    // already scaled to 16x16
};

class MonitorCard : public QWidget {
    Q_OBJECT
    // Set from the style sheet (qproperty-captionColor), like the other colours of the card.
    Q_PROPERTY(QColor captionColor READ captionColor WRITE setCaptionColor)
public:
    MonitorCard(std::shared_ptr<const MonitorCardFace> face, QWidget* parent);

    QColor captionColor() const { return m_captionColor; }
    void setCaptionColor(const QColor& colour);

    void setLamp(const QPixmap& pixmap);
    void setArrow(int index, const QPixmap& pixmap);
    // An unbuilt card paints only its background and asks to be built.
    void setBuilt(bool built);
    bool isBuilt() const { return m_built; }

    static constexpr int kLampX = 30;
    static constexpr int kLampY = 30;
    static constexpr int kArrowSide = 20;

signals:
    // Painted before its labels were built; the page builds it (queued).
    void wanted();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<const MonitorCardFace> m_face;
    bool m_built = false;
    QColor m_captionColor{0x66, 0x66, 0x66};
    QPixmap m_lamp;
    QPixmap m_arrows[3];
};

} // namespace varnel
