#pragma once
// The alarm list: a panel over the page (not modal) listing every instrument
// in alarm now and every open popup whose instrument has recovered, with the
// conditions in words, since when, and the state ("未确认", "已忽略",
// "已恢复"), unacknowledged first (display/AlarmListView). A row's "历史"
// opens the device history window; "全部关闭" answers every open popup with
// "关闭" at once. It is the place to work an alarm flood: while shown it
// follows the board and the popups, touching only the cells that changed.
#include <QFrame>
#include <QVector>

#include "display/AlarmListView.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace varnel {

class AlarmPopupStack;
class PageContext;

class AlarmList : public QFrame {
    Q_OBJECT
public:
    static constexpr int kFollowMs = 500;
    enum Column { NameColumn, IdColumn, ConditionColumn, SinceColumn, StateColumn, HistoryColumn, ColumnCount };

    // A child of `window`, shown over `area` (the page stack).
    AlarmList(const PageContext& context, AlarmPopupStack* popups, QWidget* window, QWidget* area);

    // Opens it over the page, or closes it when open.
    void toggle();
    // Reads the board and the popups again (only while shown).
    void refresh();

    QTableWidget* table() const { return m_table; }
    QPushButton* closeAllButton() const { return m_closeAll; }
    QLabel* title() const { return m_title; }
    const QVector<display::AlarmRow>& rows() const { return m_rows; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void place();
    void openHistory(int row);

    const PageContext& m_context;
    AlarmPopupStack* m_popups;
    QWidget* m_area;
    QLabel* m_title = nullptr;
    QPushButton* m_closeAll = nullptr;
    QTableWidget* m_table = nullptr;
    QVector<display::AlarmRow> m_rows;
    QTimer* m_follow = nullptr;
};

} // namespace varnel
