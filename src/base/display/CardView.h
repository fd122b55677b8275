#pragma once
// What one instrument's card on the scene monitor shows, worked out from its
// realtime record without any widget: lamp, colours, texts, tank picture,
// level bar and arrows. The card widget only puts a view on screen, so every
// rule of the card is tested here as data.
#include <QRect>
#include <QSize>
#include <QString>

#include "common/Record.h"

namespace varnel::display {

class OnceLog;

// Card geometry chosen once from the desktop width. Every place that needs
// the card height or the row pitch takes it from here.
struct CardMetrics {
    int cardWidth = 468;
    int perRow = 2;
    int captionX = 280;
    int valueX = 370;

    static constexpr int kCardHeight = 265;
    static constexpr int kRowSpacing = 7; // the grid's vertical spacing
    static constexpr int kRowPitch = kCardHeight + kRowSpacing;
    static constexpr int kNameMargin = 10; // the name keeps clear of the card's edges

    static CardMetrics forDesktopWidth(int width);
    // The scroll content for `cards` cards.
    QSize contentSize(int cards) const;
    // Grid row and column of the index-th card (a card spans 6 columns).
    int rowOf(int index) const { return index / perRow; }
    int columnOf(int index) const { return (index % perRow) * 6; }
    // The name's box: centred and 500 px wide where the card is wide enough,
    // else as wide as the card allows, so neither end is cut off.
    QRect nameBox(int height) const;
};

enum CardValue { LevelValue, HeightValue, PressureValue, TemperatureValue, WeightValue, CardValueCount };
enum CardArrow { LevelArrow, PressureArrow, TemperatureArrow, CardArrowCount };

// What the card's time line adds to the time of the last report.
extern const QString kOfflineNote;  // "离线"
extern const QString kLinkDownNote; // "链路中断"
extern const QString kIgnoredNote;  // "已忽略", beside the lamp

struct CardView {
    // Judged from statuses, acknowledgements, age and the concentrator line;
    // re-judged by the offline timer and when the line goes down or up.
    QString lamp;                    // status_normal.png, status_alarm.png, status_ack.png or status_out.png
    QString lampNote;                // "已忽略" beside an acknowledged alarm's amber lamp, else empty
    QString fill;                    // level bar fill style
    QString colours[CardValueCount]; // value label styles
    bool offline = false;
    bool arrowsShown = true;        // an offline card shows no arrows (no red at all)
    QString arrows[CardArrowCount]; // alarm_up.svg, alarm_down.svg or alarm_normal.svg
    QString time;                   // the time of the last report, and "离线" or "链路中断" after it
    QString timeStyle;              // grey with a note, else empty (the style sheet's colour)

    QString stamp; // the time of the last report alone
    QString medium, signal, name, productId;
    QString values[CardValueCount];
    QString tankImage;
    QRect back, bar;

    bool operator==(const CardView& other) const;
    bool operator!=(const CardView& other) const { return !(*this == other); }
};

// What the record shows at `now` (Unix seconds). A stored value that cannot
// be shown costs only its own part, which shows "-"; the problem goes to
// `problems` once (may be null). `linkDown`: the concentrator line is down,
// so no card can be current.
CardView describeCard(const Record& record, qint64 now, OnceLog* problems, bool linkDown = false);

// Lamp, colours, arrows and the time line again at `now`, from the record
// the card shows (statuses, acknowledgement values, update_time,
// dataup_interval): the offline timer's work, without reading the database.
void judgeCard(CardView& view, const Record& record, qint64 now, bool linkDown = false);

} // namespace varnel::display
