#include "gui/HeadStatus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace varnel {

HeadStatus::HeadStatus(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("head_status"));
    m_box = new QHBoxLayout(this);
    m_box->setContentsMargins(0, 0, 0, 0);
    m_box->setSpacing(16);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &HeadStatus::poll);
    m_timer->start(kPollMs);
    poll();
}

void HeadStatus::poll()
{
    const StationStatus& status = StationStatus::instance();
    if (status.generation() == m_generation)
        return;
    const StationStatus::Snapshot now = status.snapshot();
    m_generation = now.generation;
    const QList<StatusNotice> notices = headNotices(now);
    if (notices == m_shown)
        return;
    m_shown = notices;
    while (m_labels.size() > notices.size())
        delete m_labels.takeLast();
    while (m_labels.size() < notices.size()) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("head_notice"));
        label->setStyleSheet(QStringLiteral("color:#ff3b30; font-weight:bold;"));
        m_box->addWidget(label);
        m_labels.append(label);
    }
    for (int i = 0; i < notices.size(); ++i) {
        m_labels[i]->setText(notices[i].text);
        m_labels[i]->setToolTip(notices[i].toolTip);
    }
}

} // namespace varnel
