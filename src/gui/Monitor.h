#pragma once
// The scene monitor page: one card per instrument with a tank picture whose
// level bar follows the filling level, the latest readings, a status lamp
// (normal, alarm, offline) and alarm arrows. Refreshes update cards in place,
// move them when instruments come or go, and destroy cards of deleted rows.
//
// What a card shows is worked out without widgets (display/CardView); the
// card widget (MonitorCard) puts it on screen. This page reads the
// instruments, places the cards and decides which cards have their labels:
// those on screen at once, those within a screen of it when the page is idle,
// and none that are far out of view, so a full station stays light.
//
// A refresh of some instruments reads only their rows and touches only
// their cards; an instrument new or gone makes it read all of them, as the
// places of the cards after it change.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

#include "common/Record.h"
#include "display/CardView.h"
#include "display/OnceLog.h"
#include "gui/RefreshScheduler.h"

class QGridLayout;
class QScrollArea;
class QTimer;
class QWidget;

namespace varnel {

class ErrorLog;
class MonitorCard;
class PageContext;
struct MonitorCardFace;

using MonitorMetrics = display::CardMetrics;

class Monitor : public QObject, public LivePage {
    Q_OBJECT
public:
    // The page installs itself in `container`.
    Monitor(const PageContext& context, QWidget* container);
    ~Monitor() override;

    void initUI();
    void update_data();
    // Reads and shows only these instruments (all of them when one is new or gone).
    void update_rows(const QStringList& productIds);
    void refreshAll() override { update_data(); }
    void refreshSome(const QStringList& productIds) override { update_rows(productIds); }
    // "history" opens the device history window for the product id.
    void open_page(const QString& name, const QString& productId);
    // Lamps, colours and arrows judged again with the current time, from what
    // the last refresh read: an instrument that falls silent turns grey
    // between refreshes. Reads and writes no database.
    void judgeOffline() override;
    // The concentrator line went down or came back: every card's time says
    // so ("链路中断"), judged at once from what was last read.
    void setLinkDown(bool down);
    bool linkDown() const { return m_linkDown; }

    const MonitorMetrics& metrics() const { return m_metrics; }
    // The card of a product id, or null; built or not.
    MonitorCard* card(const QString& productId) const;
    bool isBuilt(const QString& productId) const;
    QStringList cardIds() const;
    QWidget* scrollContent() const { return m_content; }
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Slot {
        QPointer<MonitorCard> card; // owned by the scroll content
        int row = -1;
        int column = -1;
        // The last record shown: an unchanged one costs no working-out, and
        // judgeOffline judges from it.
        Record record;
    };
    void prepareFace();
    Slot& addCard(const QString& productId);
    void show(Slot& slot, const Record& record);
    // Lamp, colours and arrows of the slot's card judged again at `now`
    // from the record it shows; the card is set only when they changed.
    void judge(Slot& slot, qint64 now);
    void place(Slot& slot, int index);
    // A card for a record without one: every instrument that has reported
    // has its row, and its card, named "-" until its base data names it.
    void addNewCard(const Record& record, int index);
    void resizeContent();
    // Visible rows of the scroll content, from the row pitch (no layout pass needed).
    bool visibleRows(int* first, int* last) const;
    // The visible rows widened by `screens` screens on each side.
    bool rowsAround(int screens, int* from, int* to) const;
    void buildVisible();
    void buildSome();
    void scheduleBuild();

    const PageContext& m_context;
    QWidget* m_container;
    ErrorLog* m_log;
    MonitorMetrics m_metrics;
    display::OnceLog m_problems;
    QScrollArea* m_scroll = nullptr;
    // Guarded: the page's widgets may go before this object does.
    QPointer<QWidget> m_viewport;
    QPointer<QWidget> m_content;
    QGridLayout* m_grid = nullptr;
    QTimer* m_buildTimer = nullptr;
    QHash<QString, Slot> m_cards;
    // Every product id of the last read in page order, with or without a
    // card, and where each stands.
    QVector<QString> m_order;
    QHash<QString, int> m_index;
    std::shared_ptr<MonitorCardFace> m_face;
    bool m_linkDown = false;
};

} // namespace varnel
