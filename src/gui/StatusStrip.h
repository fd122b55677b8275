#pragma once
// The head bar's status strip, left of the about button: the concentrator
// line, the cloud, the storage and the alarms, one short item each (texts
// from display/StatusTexts), red when bad. The alarm item opens the alarm
// list. It reads the station status and the alarm board twice a second
// (counts, never a table) and touches a label only when its item changed.
#include <QVector>
#include <QWidget>

#include "display/StatusTexts.h"

class QLabel;
class QPushButton;
class QTimer;

namespace varnel {

class StatusStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPollMs = 500;

    explicit StatusStrip(QWidget* parent = nullptr);

    // Reads the status now (the timer does this on its own).
    void poll();
    // What is shown now, in StripPart order.
    const QVector<StripItem>& shown() const { return m_shown; }
    QPushButton* alarmButton() const { return m_alarm; }
    QWidget* itemWidget(int part) const { return m_widgets.value(part); }
    bool linkDown() const { return m_linkDown; }

    static QString styleOf(StripTone tone);

signals:
    void alarmListRequested();
    // The concentrator line went down (closed, failing) or came back.
    void linkDownChanged(bool down);
    // The alarm board changed.
    void alarmsChanged();

private:
    QVector<QWidget*> m_widgets; // three labels, then the alarm button
    QPushButton* m_alarm = nullptr;
    QVector<StripItem> m_shown;
    quint64 m_alarmGeneration = ~quint64(0);
    bool m_linkDown = false;
    QTimer* m_timer = nullptr;
};

} // namespace varnel
