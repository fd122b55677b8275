#pragma once
// One instrument card of the scene monitor. It shows a CardView (worked out
// without widgets) and keeps the latest one, built or not.
//
// Its labels are built only while the card is near the screen and released
// again once it is far out of view: a full station has a thousand cards and
// every styled widget costs memory and a style-rule match. An unbuilt card is
// one plain widget that paints its white background.
//
// The parts that never take input and are the same kind on every card
// (status lamp, the five captions, the alarm arrows and the signal icon) are
// painted by the card itself instead of being child labels, from pixmaps
// shared by all cards.
#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>
#include <memory>

#include "display/CardView.h"

class QLabel;
class QPushButton;

namespace varnel {

class PictureCache;

// What every card of one page shares.
struct MonitorCardFace {
    display::CardMetrics metrics;
    PictureCache* pictures = nullptr;
    QString captions[5];
    int captionY[5] = {};
    int captionWidth = 0; // a longer caption runs on, unclipped, as a fitted label would
    int arrowX = 0;
    int arrowY[3] = {};
    QPixmap signalIcon; // scaled to 16x16
    QPixmap historyIcon;
};

class MonitorCard : public QWidget {
    Q_OBJECT
    // Set from the style sheet (qproperty-captionColor), like the other colours of the card.
    Q_PROPERTY(QColor captionColor READ captionColor WRITE setCaptionColor)
public:
    MonitorCard(std::shared_ptr<const MonitorCardFace> face, const QString& productId, QWidget* parent);
    ~MonitorCard() override;

    const QString& productId() const { return m_productId; }

    // Shows the view now when built, else keeps it for the build.
    void setView(const display::CardView& view);
    const display::CardView& view() const { return m_view; }

    // Creates the labels and shows the kept view; does nothing when built.
    void build();
    // Drops the labels; the kept view stays for the next build.
    void release();
    bool isBuilt() const { return m_built; }

    QColor captionColor() const { return m_captionColor; }
    void setCaptionColor(const QColor& colour);

    // What the card's widgets show right now (empty while unbuilt).
    struct Shown {
        bool built = false;
        bool visible = false; // labels on screen
        QString lamp, lampNote, tankImage, arrows[3];
        bool arrowsShown = false;
        QString medium, time, signal, name, nameToolTip, productId;
        QString values[5], valueStyles[5];
        QString timeStyle;
        QString fillStyle;
        QRect tank, back, bar, nameBox;
        bool nameElided = false;
    };
    Shown shown() const;

    static constexpr int kLampX = 30;
    static constexpr int kLampY = 30;
    static constexpr int kArrowSide = 20;

signals:
    // Painted while unbuilt: the page builds it (queued).
    void wanted();
    // The history button was pressed.
    void historyRequested(const QString& productId);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Parts;
    void apply(const display::CardView& view, bool force);
    static QRect lampNoteBox();
    void setName(const QString& name);

    std::shared_ptr<const MonitorCardFace> m_face;
    QString m_productId;
    display::CardView m_view;
    display::CardView m_applied; // what the labels show
    std::unique_ptr<Parts> m_parts;
    bool m_built = false;
    QColor m_captionColor{0x66, 0x66, 0x66};
    QPixmap m_lamp;
    QPixmap m_arrows[3];
};

} // namespace varnel
