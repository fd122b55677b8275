#pragma once
// The head bar's health notices (serial link, storage, disk): red texts left
// of the about button, one per problem, gone when it ends. Reads the station
// status twice a second and rebuilds only when it changed.
#include <QList>
#include <QWidget>

#include "display/StatusTexts.h"

class QHBoxLayout;
class QLabel;
class QTimer;

namespace varnel {

class HeadStatus : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPollMs = 500;

    explicit HeadStatus(QWidget* parent = nullptr);

    // Reads the status now (the timer does this on its own).
    void poll();
    // What is shown now.
    QList<StatusNotice> shown() const { return m_shown; }

private:
    QHBoxLayout* m_box = nullptr;
    QList<QLabel*> m_labels;
    QList<StatusNotice> m_shown;
    quint64 m_generation = ~quint64(0);
    QTimer* m_timer = nullptr;
};

} // namespace varnel
