#pragma once
// The scene monitor page: one card per instrument with a tank picture whose
// level bar follows the filling level, the latest readings, a status lamp
// (normal, alarm, offline) and alarm arrows. Refreshes update cards in place,
// move them when instruments come or go, and destroy cards of deleted rows.
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QVector>

#include "common/Record.h"
#include "gui/MonitorCard.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;

namespace varnel {

class ErrorLog;
class Main;

// Card geometry chosen from the desktop width.
struct MonitorMetrics {
    int cardWidth;
    int perRow;
    int captionX;
    int valueX;
    static MonitorMetrics forDesktopWidth(int width);
};

class Monitor : public QObject {
    Q_OBJECT
public:
    Monitor(Main* main, ErrorLog* errlog);
    ~Monitor() override;

    void initUI();
    void update_data();
    // "history" opens the device history window for the product id.
    void open_page(const QString& name, const QString& productId);

    // The lamp, captions, arrows and signal icon are painted by the card widget.
    struct Card {
        MonitorCard* widget = nullptr;
        QLabel* medium = nullptr;
        QLabel* time = nullptr;
        QPushButton* signal = nullptr;
        QPushButton* name = nullptr;
        QLabel* productId = nullptr;
        QLabel* tank = nullptr;
        QLabel* barBack = nullptr;
        QLabel* barFill = nullptr;
        QLabel* values[5] = {};  // level, liquid height, pressure, temperature, weight
        QPushButton* history = nullptr;
        int row = -1;
        int column = -1;
        // Image currently shown, so unchanged pictures are not set again.
        QString lampImage, tankImage, arrowImage[3];  // arrows: level, pressure, temperature
    };

    const MonitorMetrics& metrics() const { return m_metrics; }
    // The card of a product id, or null.
    const Card* card(const QString& productId) const;
    QStringList cardIds() const;
    QWidget* scrollContent() const { return m_content; }

private:
    void prepareFace();
    Card* buildCard(const Record& record);
    void body_block_data(Card& card, const Record& record);
    void place(Card& card, int index);
    void resizeContent();
    QPixmap image(const QString& file, int size = 0);
    void setImage(QLabel* label, QString& current, const QString& file, int size = 0);

    Main* m_main;
    ErrorLog* m_log;
    MonitorMetrics m_metrics;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QGridLayout* m_grid = nullptr;
    QHash<QString, Card*> m_cards;
    QHash<QString, QPixmap> m_images;  // each picture loaded once, shared by all cards
    MonitorCardFace m_face;
    QIcon m_historyIcon;
};

} // namespace varnel
