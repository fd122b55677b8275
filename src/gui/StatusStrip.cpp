#include "gui/StatusStrip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace varnel {

StatusStrip::StatusStrip(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("head_status"));
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    for (int part = 0; part < StripPartCount; ++part) {
        QWidget* w = nullptr;
        if (part == AlarmItem) {
            m_alarm = new QPushButton(this);
            m_alarm->setCursor(Qt::PointingHandCursor);
            m_alarm->setFocusPolicy(Qt::NoFocus);
            connect(m_alarm, &QPushButton::clicked, this, &StatusStrip::alarmListRequested);
            w = m_alarm;
        } else {
            w = new QLabel(this);
        }
        w->setObjectName(QStringLiteral("head_status_item"));
        box->addWidget(w);
        m_widgets.append(w);
    }
    m_shown.resize(StripPartCount);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &StatusStrip::poll);
    m_timer->start(kPollMs);
    poll();
}

QString StatusStrip::styleOf(StripTone tone)
{
    // Chips on the head bar's teal: white on a light veil when well, white
    // on red when bad, dark on amber, white on grey when there is nothing to tell.
    const QString shape = QStringLiteral("border:none;border-radius:4px;padding:3px 8px;font-size:14px;");
    switch (tone) {
    case StripTone::Bad:
        return shape + QStringLiteral("color:white;background:#e53935;font-weight:bold;");
    case StripTone::Warn:
        return shape + QStringLiteral("color:#3d2600;background:#ffb300;font-weight:bold;");
    case StripTone::Idle:
        return shape + QStringLiteral("color:white;background:#8aa4ab;");
    case StripTone::Ok:
        break;
    }
    return shape + QStringLiteral("color:white;background:rgba(255,255,255,45);");
}

void StatusStrip::poll()
{
    const StationStatus::Snapshot status = StationStatus::instance().snapshot();
    const AlarmBoard& board = AlarmBoard::instance();
    const quint64 alarmGeneration = board.generation();
    const QVector<StripItem> items = stripItems(status, board.counts(), StationStatus::steadyNowMs());
    for (int part = 0; part < StripPartCount; ++part) {
        const StripItem& item = items[part];
        StripItem& shown = m_shown[part];
        if (item == shown)
            continue;
        QWidget* w = m_widgets[part];
        if (item.text != shown.text) {
            if (auto* label = qobject_cast<QLabel*>(w))
                label->setText(item.text);
            else
                m_alarm->setText(item.text);
        }
        if (item.toolTip != shown.toolTip)
            w->setToolTip(item.toolTip);
        if (item.tone != shown.tone || shown.text.isEmpty())
            w->setStyleSheet(styleOf(item.tone));
        shown = item;
    }
    const bool down = serialDown(status);
    if (down != m_linkDown) {
        m_linkDown = down;
        emit linkDownChanged(down);
    }
    if (alarmGeneration != m_alarmGeneration) {
        const bool first = m_alarmGeneration == ~quint64(0);
        m_alarmGeneration = alarmGeneration;
        if (!first)
            emit alarmsChanged();
    }
}

} // namespace varnel
