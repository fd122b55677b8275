#pragma once
// The tank list page: one table row per instrument with its latest readings,
// readings in alarm in red, the time of instruments that stopped reporting on
// grey, and a per-row button that deletes the instrument's live row.
//
// A refill sets the cells with the header's sizing held still and sizes the
// name and time columns once at the end: sized to their contents per cell,
// each cell would lay out the whole column again. Sizing weighs every row, so
// it is done when rows come or go or a name changes, else only when a changed
// row needs more room than the columns have. The name column takes what it
// needs up to what leaves every stretched column room for its header; longer
// names end in "…" and show in full as a tool tip. A refill of some rows
// leaves the repaints to the cells that change.
//
// A refresh of some instruments reads only their rows and sets only their
// cells; an instrument new or gone makes it read all of them.
#include <QHash>
#include <QObject>
#include <QSet>
#include <QPointer>
#include <QString>
#include <QVector>

#include "common/Record.h"
#include "display/OnceLog.h"
#include "gui/RefreshScheduler.h"

class QTableWidget;
class QTableWidgetItem;

namespace varnel {

class ErrorLog;
class PageContext;

class TankList : public QObject, public LivePage {
    Q_OBJECT
public:
    // The page installs itself in `container`.
    TankList(const PageContext& context, QWidget* container);

    void initUI();
    void update_table();
    // Reads and shows only these instruments (all of them when one is new or gone).
    void update_rows(const QStringList& productIds);
    void refreshAll() override { update_table(); }
    void refreshSome(const QStringList& productIds) override { update_rows(productIds); }
    // Handler of a row's "删除" button; the id is the one the button carries.
    void deletepid(const QString& productId);
    // The time cells' offline mark judged again with the current time, from
    // what the last refill read. Reads and writes no database.
    void judgeOffline() override;

    QTableWidget* table() const { return m_table; }

    static constexpr int kNameColumn = 0;
    static constexpr int kTimeColumn = 9;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillRow(int row, const Record& r, qint64 now);
    // Row `row` made to show `r`; an unchanged record costs only its offline
    // mark. True when the row changed.
    bool showRow(int row, const Record& r, qint64 now);
    // The row showed another name than `r` has.
    bool isRenamed(int row, const Record& r) const;
    QTableWidgetItem* cell(int row, int column, const QString& text, bool red);
    void markOffline(int row, bool offline);
    // Widths of the name and time columns from the cells now in the table.
    void fitColumns();
    // True when the rows of these instruments need no wider columns.
    bool fitsColumns(const QSet<QString>& productIds) const;

    const PageContext& m_context;
    QWidget* m_container;
    ErrorLog* m_log;
    display::OnceLog m_problems;
    QTableWidget* m_table = nullptr;
    // Guarded: events reach the filter while the table is being destroyed.
    QPointer<QWidget> m_viewport;
    // Per row, the record the row shows: an unchanged record costs no
    // formatting (between two reports only one row changes), and the
    // offline timer judges from it.
    QVector<Record> m_shown;
    QHash<QString, int> m_rowOf; // the row of each product id shown
    bool m_fitting = false;
    int m_nameWanted = 0; // what the name and time columns wanted at the last fit
    int m_timeWanted = 0;
};

} // namespace varnel
