#pragma once
// The instrument configuration page: the instruments on the left; for the one
// selected, a row per catalogue parameter with its current value, an editor
// for a new value, and "确定" (queue it) and "取消" (withdraw what is queued).
// Which parameters appear, and with which editor, comes from the catalogue.
#include <QHash>
#include <QObject>
#include <QString>

#include "common/Record.h"

class QHBoxLayout;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTableWidget;
class QWidget;

namespace varnel {

class ErrorLog;
class PageContext;

class Set : public QObject {
    Q_OBJECT
public:
    // How a row's new value is edited (carried by its "确定" button).
    enum EditorKind { LineEditor = 0, BitSwitches = 1, OptionList = 2 };

    // The page installs itself in `container`.
    Set(const PageContext& context, QWidget* container);
    ~Set() override;

    // Reloads the instrument list and shows the first instrument.
    void initUI();
    void deviceNameclicked(QListWidgetItem* item);
    // Builds the table for one instrument.
    void initTableWidgetData(const QString& productId);
    void on_okClicked(QPushButton* button);
    void on_cancelClicked(QPushButton* button);

    QListWidget* deviceList() const { return m_list; }
    QTableWidget* table() const { return m_table; }
    QString currentProductId() const { return m_productId; }
    // The row of the table that shows `colName`, or -1.
    int rowOf(const QString& colName) const;

private:
    void buildRow(int row, const Record& catalogueRow, const Record& device, const QHash<QString, QString>& pending);
    // The confirmation's second line: tank, parameter and the value as the
    // editor of `row` shows it.
    QString whatIsSent(int row, int kind, QWidget* editor) const;

    const PageContext& m_context;
    QWidget* m_container;
    ErrorLog* m_log;
    QHBoxLayout* m_layout = nullptr;
    QListWidget* m_list = nullptr;
    QTableWidget* m_table = nullptr;
    QString m_productId;
    bool m_installed = false;
};

} // namespace varnel
