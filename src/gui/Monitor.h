#pragma once
// The scene monitor page: one card per instrument with a tank picture whose
// level bar follows the filling level, the latest readings, a status lamp
// (normal, alarm, offline) and alarm arrows. Refreshes update cards in place,
// move them when instruments come or go, and destroy cards of deleted rows.
//
// Every card takes its cell at once, but its labels are only built when the
// card comes into view, is asked for, or the page is idle: a full station has
// hundreds of cards and each styled widget costs tens of microseconds, so the
// first picture would otherwise wait for cards nobody can see yet. Until then
// a card keeps what it would show and shows it when built.
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVector>
#include <memory>

#include "common/Record.h"
#include "gui/MonitorCard.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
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
    // The page installs itself in `container`, by default the window's
    // monitor page container.
    Monitor(Main* main, ErrorLog* errlog, QWidget* container = nullptr);
    ~Monitor() override;

    void initUI();
    void update_data();
    // "history" opens the device history window for the product id.
    void open_page(const QString& name, const QString& productId);

    // What one record shows on a card, worked out before any widget is
    // touched. A reading that cannot be shown ends the working-out there and
    // only the parts before it are shown, so `has` tells which parts are set.
    struct View {
        enum Part { Colours, Medium, Time, Signal, Name, Id, Level, Tank, Arrows, Height, Pressure, Temperature, Weight, PartCount };
        bool has[PartCount] = {};
        QString lamp, fill, colours[5];
        QString medium, time, signal, name, productId;
        QString values[5];  // level, liquid height, pressure, temperature, weight
        QString tankImage;
        QRect back, bar;
        QString arrows[3];  // level, pressure, temperature
        // Takes the parts the newer view has, as showing both in turn would.
        void merge(const View& newer);
    };

    // The lamp, captions, arrows and signal icon are painted by the card widget.
    struct Card {
        QString id;  // product id
        MonitorCard* widget = nullptr;
        // Null until the card is built.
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
        bool built = false;
        View pending;  // what an unbuilt card shows once built
        // Image currently shown, so unchanged pictures are not set again.
        QString lampImage, tankImage, arrowImage[3];  // arrows: level, pressure, temperature
    };

    const MonitorMetrics& metrics() const { return m_metrics; }
    // The card of a product id, built now if it was still waiting, or null.
    const Card* card(const QString& productId) const;
    // Whether the card's labels exist yet; builds nothing.
    bool isBuilt(const QString& productId) const;
    QStringList cardIds() const;
    QWidget* scrollContent() const { return m_content; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void prepareFace();
    Card* addCard(const QString& productId);
    void build(Card& card);
    void body_block_data(Card& card, const Record& record);
    void describe(const Record& record, View& view) const;
    void present(Card& card, const View& view);
    void apply(Card& card, const View& view);
    void place(Card& card, int index);
    void resizeContent();
    void buildVisible();
    void buildSome();
    void scheduleBuild();
    QPixmap image(const QString& file, int size = 0);
    void setImage(QLabel* label, QString& current, const QString& file, int size = 0);

    Main* m_main;
    QWidget* m_container;
    ErrorLog* m_log;
    MonitorMetrics m_metrics;
    QScrollArea* m_scroll = nullptr;
    // Guarded: the page's widgets may go before this object does.
    QPointer<QWidget> m_viewport;
    QPointer<QWidget> m_content;
    QGridLayout* m_grid = nullptr;
    QTimer* m_buildTimer = nullptr;
    int m_rowPitch = 272;  // card height and the grid's spacing
    QHash<QString, Card*> m_cards;
    QVector<QString> m_order;  // product ids in page order
    QHash<QString, QPixmap> m_images;  // each picture loaded once, shared by all cards
    std::shared_ptr<MonitorCardFace> m_face;
    QIcon m_historyIcon;
};

} // namespace varnel
