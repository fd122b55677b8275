#include "gui/MonitorCard.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>

#include "gui/PictureCache.h"

namespace varnel {

namespace {
const QColor kLampNoteColour(0xe0, 0x86, 0x00); // the amber of the acknowledged lamp
} // namespace

using display::CardMetrics;
using display::CardView;

// The card's own widgets, children of the card (deleted with it).
struct MonitorCard::Parts {
    QLabel* medium = nullptr;
    QLabel* time = nullptr;
    QPushButton* signal = nullptr;
    QPushButton* name = nullptr;
    QLabel* productId = nullptr;
    QLabel* tank = nullptr;
    QLabel* barBack = nullptr;
    QLabel* barFill = nullptr;
    QLabel* values[5] = {};
    QPushButton* history = nullptr;
    QString nameFull;

    QList<QWidget*> all() const
    {
        QList<QWidget*> out{medium, time, signal, name, productId, tank, barBack, barFill, history};
        for (QLabel* v : values)
            out << v;
        return out;
    }
};

namespace {

void setStyleIfChanged(QWidget* w, const QString& style)
{
    if (w->styleSheet() != style)
        w->setStyleSheet(style);
}

void setTextFitted(QLabel* label, const QString& text)
{
    if (label->text() != text) {
        label->setText(text);
        label->adjustSize();
    }
}

} // namespace

QRect MonitorCard::lampNoteBox()
{
    // Beside the lamp, above the tank picture's empty corner.
    return QRect(kLampX + 28, kLampY, 60, 24);
}

MonitorCard::MonitorCard(std::shared_ptr<const MonitorCardFace> face, const QString& productId, QWidget* parent)
    : QWidget(parent), m_face(std::move(face)), m_productId(productId)
{
    // The white rounded card comes from the style sheet (body_list_block).
    setAttribute(Qt::WA_StyledBackground, true);
    setObjectName(QStringLiteral("body_list_block"));
    setFixedSize(m_face->metrics.cardWidth, CardMetrics::kCardHeight);
}

MonitorCard::~MonitorCard() = default;

void MonitorCard::setCaptionColor(const QColor& colour)
{
    if (colour == m_captionColor)
        return;
    m_captionColor = colour;
    update();
}

void MonitorCard::setView(const CardView& view)
{
    m_view = view;
    if (m_built)
        apply(m_view, false);
}

void MonitorCard::build()
{
    if (m_built)
        return;
    // Looks come from the window's style sheet by object name: a style sheet
    // of its own on every label would make Qt parse and match it per widget.
    const CardMetrics& m = m_face->metrics;
    auto p = std::make_unique<Parts>();

    p->medium = new QLabel(this);
    p->medium->setObjectName(QStringLiteral("card_medium"));
    p->medium->setAlignment(Qt::AlignCenter);
    p->medium->setFixedSize(50, 20);
    p->medium->move(20, 70);

    p->time = new QLabel(this);
    p->time->setObjectName(QStringLiteral("card_time"));
    p->time->move(200, 240);

    p->signal = new QPushButton(this);
    p->signal->setObjectName(QStringLiteral("card_signal"));
    p->signal->setFlat(true);
    p->signal->move(30, 233);

    p->name = new QPushButton(this);
    p->name->setObjectName(QStringLiteral("card_name"));

    p->productId = new QLabel(this);
    p->productId->setObjectName(QStringLiteral("card_id"));
    p->productId->move(70, 240);

    p->tank = new QLabel(this);
    p->tank->setGeometry(70, 30, 200, 200);

    // No bar until the vessel kind is known.
    p->barBack = new QLabel(this);
    p->barBack->setObjectName(QStringLiteral("level_back"));
    p->barBack->setGeometry(0, 0, 0, 0);
    p->barFill = new QLabel(this);
    p->barFill->setGeometry(0, 0, 0, 0);

    for (int i = 0; i < 5; ++i) {
        p->values[i] = new QLabel(this);
        p->values[i]->setObjectName(QStringLiteral("data_val"));
        p->values[i]->setFixedSize(80, 20);
        p->values[i]->move(m.valueX, m_face->captionY[i]);
    }

    p->history = new QPushButton(this);
    p->history->setIcon(QIcon(m_face->historyIcon));
    p->history->setCursor(Qt::PointingHandCursor);
    p->history->setObjectName(QStringLiteral("history_btn"));
    p->history->move(m.cardWidth - 50, 230);
    connect(p->history, &QPushButton::clicked, this, [this] { emit historyRequested(m_productId); });

    m_parts = std::move(p);
    m_built = true;
    apply(m_view, true);
    // Children added to a visible card are not shown by themselves.
    if (isVisible()) {
        for (QWidget* w : m_parts->all())
            w->show();
    }
    update();
}

void MonitorCard::release()
{
    if (!m_built)
        return;
    // Deferred: a release may come while one of these is handling an event.
    for (QWidget* w : m_parts->all()) {
        w->hide();
        w->deleteLater();
    }
    m_parts.reset();
    m_built = false;
    m_lamp = QPixmap();
    for (QPixmap& a : m_arrows)
        a = QPixmap();
    update();
}

void MonitorCard::setName(const QString& name)
{
    Parts& p = *m_parts;
    p.nameFull = name;
    p.name->ensurePolished();
    const QRect box = m_face->metrics.nameBox(p.name->sizeHint().height());
    p.name->setGeometry(box);
    // Cut at the end, never in the middle of a character, with the whole
    // name on hover: the front of the name tells the tanks apart.
    const int room = box.width() - 12;
    const QString shownText = p.name->fontMetrics().elidedText(name, Qt::ElideRight, room);
    p.name->setText(shownText);
    p.name->setToolTip(name);
}

void MonitorCard::apply(const CardView& v, bool force)
{
    Parts& p = *m_parts;
    CardView& a = m_applied;
    PictureCache* pictures = m_face->pictures;
    if (force || v.lamp != a.lamp) {
        const QRect old(QPoint(kLampX, kLampY), m_lamp.size());
        m_lamp = pictures ? pictures->pixmap(v.lamp) : QPixmap();
        update(old.united(QRect(QPoint(kLampX, kLampY), m_lamp.size())));
    }
    if (force || v.lampNote != a.lampNote)
        update(lampNoteBox());
    setStyleIfChanged(p.barFill, v.fill);
    for (int i = 0; i < 5; ++i)
        setStyleIfChanged(p.values[i], v.colours[i]);
    for (int i = 0; i < 3; ++i) {
        const QString file = v.arrowsShown ? v.arrows[i] : QString();
        const QString before = a.arrowsShown ? a.arrows[i] : QString();
        if (force || file != before) {
            m_arrows[i] = (pictures && !file.isEmpty()) ? pictures->pixmap(file, QSize(kArrowSide, kArrowSide))
                                                        : QPixmap();
            update(m_face->arrowX, m_face->arrowY[i], kArrowSide, kArrowSide);
        }
    }
    if (force || v.medium != a.medium)
        p.medium->setText(v.medium);
    if (force || v.time != a.time)
        setTextFitted(p.time, v.time);
    setStyleIfChanged(p.time, v.timeStyle);
    if (force || v.signal != a.signal) {
        p.signal->setText(v.signal);
        p.signal->adjustSize();
    }
    if (force || v.name != a.name)
        setName(v.name);
    if (force || v.productId != a.productId)
        setTextFitted(p.productId, v.productId);
    for (int i = 0; i < 5; ++i) {
        if (force || v.values[i] != a.values[i])
            p.values[i]->setText(v.values[i]);
    }
    if (force || v.tankImage != a.tankImage)
        p.tank->setPixmap(pictures ? pictures->pixmap(v.tankImage, QSize(200, 200)) : QPixmap());
    p.barBack->setGeometry(v.back);
    p.barFill->setGeometry(v.bar);
    a = v;
}

MonitorCard::Shown MonitorCard::shown() const
{
    Shown s;
    if (!m_built)
        return s;
    const Parts& p = *m_parts;
    s.built = true;
    s.visible = p.values[0]->isVisible() && p.name->isVisible() && p.history->isVisible();
    s.lamp = m_applied.lamp;
    s.lampNote = m_applied.lampNote;
    s.timeStyle = p.time->styleSheet();
    s.tankImage = m_applied.tankImage;
    s.arrowsShown = m_applied.arrowsShown;
    for (int i = 0; i < 3; ++i)
        s.arrows[i] = m_arrows[i].isNull() ? QString() : m_applied.arrows[i];
    s.medium = p.medium->text();
    s.time = p.time->text();
    s.signal = p.signal->text();
    s.name = p.name->text();
    s.nameToolTip = p.name->toolTip();
    s.nameElided = p.name->text() != p.nameFull;
    s.productId = p.productId->text();
    for (int i = 0; i < 5; ++i) {
        s.values[i] = p.values[i]->text();
        s.valueStyles[i] = p.values[i]->styleSheet();
    }
    s.fillStyle = p.barFill->styleSheet();
    s.tank = p.tank->geometry();
    s.back = p.barBack->geometry();
    s.bar = p.barFill->geometry();
    s.nameBox = p.name->geometry();
    return s;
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
    if (!m_applied.lampNote.isEmpty()) {
        painter.save();
        painter.setPen(kLampNoteColour);
        QFont bold = font();
        bold.setBold(true);
        painter.setFont(bold);
        painter.drawText(lampNoteBox(), Qt::AlignLeft | Qt::AlignVCenter, m_applied.lampNote);
        painter.restore();
    }
    if (!m_face->signalIcon.isNull())
        painter.drawPixmap(10, 240, m_face->signalIcon);

    painter.setPen(m_captionColor);
    painter.setFont(font());
    for (int i = 0; i < 5; ++i) {
        const QRect box(m_face->metrics.captionX, m_face->captionY[i], m_face->captionWidth, 20);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, m_face->captions[i]);
    }
    for (int i = 0; i < 3; ++i) {
        if (!m_arrows[i].isNull())
            painter.drawPixmap(m_face->arrowX, m_face->arrowY[i], m_arrows[i]);
    }
}

} // namespace varnel
