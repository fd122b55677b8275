#pragma once
// The tank list page: one table row per instrument with its latest readings,
// readings in alarm in red, the time of instruments that stopped reporting on
// grey, and a per-row button that deletes the instrument's live row.
#include <QObject>
#include <QString>
#include <functional>

class QMessageBox;
class QTableWidget;

namespace varnel {

class ErrorLog;
class Main;

class TankList : public QObject {
    Q_OBJECT
public:
    TankList(Main* main, ErrorLog* errlog);

    void initUI();
    void update_table();
    // Handler of a row's "删除" button; the id is the one the button carries.
    void deletepid(const QString& productId);

    QTableWidget* table() const { return m_table; }

    // How operator message boxes are run; the default runs them modally.
    using BoxRunner = std::function<void(QMessageBox&)>;
    void setMessageBoxRunner(BoxRunner runner) { m_runBox = std::move(runner); }

private:
    Main* m_main;
    ErrorLog* m_log;
    QTableWidget* m_table = nullptr;
    BoxRunner m_runBox;
};

} // namespace varnel
