#include "gui/Monitor.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>

#include "common/Clock.h"
#include "common/VarnelError.h"
#include "gui/DisplayFormat.h"
#include "gui/Main.h"
#include "log/ErrorLog.h"
#include "storage/SQLConn.h"

namespace varnel {

namespace {

const QString kBlack = QStringLiteral("color:black;");
const QString kRed = QStringLiteral("color:red;");
const QString kFillGrey = QStringLiteral("background:#5d5d5d;");
const QString kFillRed = QStringLiteral("background:red;");
const QString kFillGreen = QStringLiteral("background:#159035;");

enum Value { Level, Height, Pressure, Temperature, Weight };
enum Arrow { LevelArrow, PressureArrow, TemperatureArrow };

const int kCaptionY[5] = {40, 70, 100, 130, 160};
const char* const kCaptions[5] = {"液位 %", "液位高度 cm", "压力 MPa", "温度 ℃", "介质重量"};
const int kArrowY[3] = {40, 100, 130};

QString textOr(const Record& r, const char* key, const QString& fallback)
{
    const QVariant v = r.value(QLatin1String(key));
    if (display::isMissing(v) || v.toString().isEmpty())
        return fallback;
    return v.toString();
}

void setStyleIfChanged(QWidget* w, const QString& style)
{
    if (w->styleSheet() != style)
        w->setStyleSheet(style);
}

void setTextFitted(QLabel* label, const QString& text)
{
    if (label->text() != text) {
        label->setText(text);
        label->adjustSize();
    }
}

QString arrowFile(const QVariant& status)
{
    switch (status.toInt()) {
    case 1:
        return QStringLiteral("alarm_down.svg");
    case 2:
        return QStringLiteral("alarm_up.svg");
    default:
        return QStringLiteral("alarm_normal.svg");
    }
}

// An instrument is offline without a report interval, or once three
// intervals have passed since its last report.
bool isOffline(const Record& r, qint64 now)
{
    bool ok = false;
    const qint64 interval = r.value(QStringLiteral("dataup_interval")).toLongLong(&ok);
    if (display::isMissing(r.value(QStringLiteral("dataup_interval"))) || !ok || interval == 0)
        return true;
    bool timeOk = false;
    const qint64 updated = r.value(QStringLiteral("update_time")).toLongLong(&timeOk);
    if (!timeOk)
        return true;
    return updated < now - 3 * interval;
}

} // namespace

MonitorMetrics MonitorMetrics::forDesktopWidth(int width)
{
    switch (width) {
    case 1280:
        return {590, 2, 300, 400};
    case 1366:
        return {630, 2, 300, 400};
    case 1400:
        return {650, 2, 300, 400};
    case 1600:
        return {500, 3, 280, 370};
    case 1920:
        return {600, 3, 300, 400};
    case 1024:
    default:
        return {468, 2, 280, 370};
    }
}

Monitor::Monitor(Main* main, ErrorLog* errlog)
    : QObject(main), m_main(main), m_log(errlog), m_metrics(MonitorMetrics::forDesktopWidth(main->desktop_width))
{
}

Monitor::~Monitor()
{
    qDeleteAll(m_cards);
}

const Monitor::Card* Monitor::card(const QString& productId) const
{
    return m_cards.value(productId, nullptr);
}

QStringList Monitor::cardIds() const
{
    return m_cards.keys();
}

QPixmap Monitor::image(const QString& file, int size)
{
    const QString key = file + QLatin1Char('@') + QString::number(size);
    auto it = m_images.constFind(key);
    if (it != m_images.constEnd())
        return *it;
    const QString path = m_main->base_dir + QStringLiteral("/static/image/") + file;
    QPixmap pixmap;
    if (file.endsWith(QStringLiteral(".svg"))) {
        QSvgRenderer renderer(path);
        if (renderer.isValid()) {
            const int side = size > 0 ? size : 20;
            pixmap = QPixmap(side, side);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            renderer.render(&painter);
        }
    } else {
        pixmap.load(path);
    }
    m_images.insert(key, pixmap);
    return pixmap;
}

void Monitor::setImage(QLabel* label, QString& current, const QString& file, int size)
{
    if (current == file)
        return;
    label->setPixmap(image(file, size));
    if (size <= 0)
        label->adjustSize();
    current = file;
}

void Monitor::initUI()
{
    try {
        auto* box = new QHBoxLayout(m_main->monitor);
        m_scroll = new QScrollArea(m_main->monitor);
        // Kept on the scroll area itself: a widget's own sheet outranks the
        // window's, so this takes the border off everything on the page.
        m_scroll->setStyleSheet(QStringLiteral("border:0px solid blue;"));
        m_content = new QWidget;
        m_grid = new QGridLayout(m_content);
        m_grid->setContentsMargins(20, 5, 0, 60);
        m_grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_scroll->setWidget(m_content);
        box->addWidget(m_scroll);
        prepareFace();

        const std::optional<RecordList> rows = SQLConn::monitor_device_list();
        if (!rows)
            throw VarnelError(QStringLiteral("monitor device list query failed"));
        for (int j = 0; j < rows->size(); ++j) {
            const Record& record = rows->at(j);
            const QString pid = record.value(QStringLiteral("product_id")).toString();
            if (m_cards.contains(pid))
                continue;
            try {
                Card* c = buildCard(record);
                m_cards.insert(pid, c);
                place(*c, j);
                body_block_data(*c, record);
            } catch (const std::exception& e) {
                VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
            }
        }
        resizeContent();
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

Monitor::Card* Monitor::buildCard(const Record& record)
{
    // Looks come from the window's style sheet by object name: a style sheet
    // of its own on every label would make Qt parse and match it per widget.
    const int cw = m_metrics.cardWidth;
    auto* c = new Card;
    auto* w = new MonitorCard(&m_face, m_content);
    c->widget = w;
    w->setObjectName(QStringLiteral("body_list_block"));
    w->setFixedSize(cw, 265);

    c->medium = new QLabel(w);
    c->medium->setObjectName(QStringLiteral("card_medium"));
    c->medium->setAlignment(Qt::AlignCenter);
    c->medium->setFixedSize(50, 20);
    c->medium->move(20, 70);

    c->time = new QLabel(w);
    c->time->setObjectName(QStringLiteral("card_time"));
    c->time->move(200, 240);

    c->signal = new QPushButton(w);
    c->signal->setObjectName(QStringLiteral("card_signal"));
    c->signal->setFlat(true);
    c->signal->move(30, 233);

    c->name = new QPushButton(w);
    c->name->setObjectName(QStringLiteral("card_name"));
    c->name->move(cw / 2 - 250, 5);

    c->productId = new QLabel(w);
    c->productId->setObjectName(QStringLiteral("card_id"));
    c->productId->move(70, 240);

    c->tank = new QLabel(w);
    c->tank->setGeometry(70, 30, 200, 200);

    c->barBack = new QLabel(w);
    c->barBack->setObjectName(QStringLiteral("level_back"));
    c->barFill = new QLabel(w);

    for (int i = 0; i < 5; ++i) {
        c->values[i] = new QLabel(w);
        c->values[i]->setObjectName(QStringLiteral("data_val"));
        c->values[i]->setFixedSize(80, 20);
        c->values[i]->move(m_metrics.valueX, kCaptionY[i]);
    }

    c->history = new QPushButton(w);
    c->history->setIcon(m_historyIcon);
    c->history->setCursor(Qt::PointingHandCursor);
    c->history->setObjectName(QStringLiteral("history_btn"));
    c->history->move(cw - 50, 230);
    const QString pid = record.value(QStringLiteral("product_id")).toString();
    connect(c->history, &QPushButton::clicked, this, [this, pid] { open_page(QStringLiteral("history"), pid); });
    return c;
}

void Monitor::prepareFace()
{
    for (int i = 0; i < 5; ++i) {
        m_face.captions[i] = QString::fromUtf8(kCaptions[i]);
        m_face.captionY[i] = kCaptionY[i];
    }
    m_face.captionX = m_metrics.captionX;
    m_face.captionWidth = m_metrics.valueX - m_metrics.captionX - 4;
    m_face.arrowX = m_metrics.valueX + 60;
    for (int i = 0; i < 3; ++i)
        m_face.arrowY[i] = kArrowY[i];
    // Scaled once, smoothly, as a scaled-contents label would on every card.
    const QPixmap signal = image(QStringLiteral("signal.png"));
    if (!signal.isNull())
        m_face.signalIcon = QPixmap::fromImage(
            signal.toImage().scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    m_historyIcon = QIcon(image(QStringLiteral("history_on.png")));
}

void Monitor::body_block_data(Card& c, const Record& r)
{
    const QVariant levelStatus = r.value(QStringLiteral("percent_status"));
    const QVariant pressureStatus = r.value(QStringLiteral("pressure_status"));
    const QVariant temperatureStatus = r.value(QStringLiteral("temperature_status"));

    // 1. Lamp and colours. An offline instrument shows no red at all.
    QString lamp;
    QString fill = kFillGreen;
    QString colours[5] = {kBlack, kBlack, kBlack, kBlack, kBlack};
    const bool levelBad = !display::isLevelOrPressureNormal(levelStatus);
    const bool pressureBad = !display::isLevelOrPressureNormal(pressureStatus);
    const bool temperatureBad =
        !display::isMissing(temperatureStatus) && !m_main->normal_code.contains(temperatureStatus.toInt());
    if (isOffline(r, m_main->clock()->nowSeconds())) {
        lamp = QStringLiteral("status_out.png");
        fill = kFillGrey;
    } else if (levelBad || pressureBad || temperatureBad) {
        lamp = QStringLiteral("status_alarm.png");
        if (levelBad) {
            fill = kFillRed;
            colours[Level] = kRed;
        }
        if (pressureBad)
            colours[Pressure] = kRed;
        if (temperatureBad)
            colours[Temperature] = kRed;
    } else {
        lamp = QStringLiteral("status_normal.png");
    }
    if (c.lampImage != lamp) {
        c.widget->setLamp(image(lamp));
        c.lampImage = lamp;
    }
    setStyleIfChanged(c.barFill, fill);
    for (int i = 0; i < 5; ++i)
        setStyleIfChanged(c.values[i], colours[i]);

    // 2..6. Medium (an unknown code stops the update here), time, signal, name, id.
    c.medium->setText(display::mediumShortName(r.value(QStringLiteral("media"))));
    setTextFitted(c.time, display::localTimeText(r.value(QStringLiteral("update_time"))));
    const QString signal = r.value(QStringLiteral("signal")).toString();
    if (c.signal->text() != signal) {
        c.signal->setText(signal);
        c.signal->adjustSize();
    }
    const QString name = textOr(r, "device_name", QStringLiteral("-")) + QLatin1Char('(') +
                         textOr(r, "product_version", QStringLiteral("-")) + QLatin1Char(')');
    if (c.name->text() != name) {
        c.name->setText(name);
        c.name->adjustSize();
    }
    setTextFitted(c.productId, QStringLiteral("ID: ") + r.value(QStringLiteral("product_id")).toString());

    // 7. Level and the bar's height.
    const QString level = m_main->percent_show(r.value(QStringLiteral("percent")), levelStatus);
    c.values[Level]->setText(level);
    double p = level == QStringLiteral("-") ? 0.0 : level.toDouble();
    // The bar stays inside the tank's window whatever the reading.
    p = std::clamp(p, 0.0, 100.0);

    // 8. Tank picture and bar geometry by vessel kind.
    const QVariant vessel = r.value(QStringLiteral("vessel_type"));
    const bool upright = !display::isMissing(vessel) && vessel.toInt() == 0;
    if (upright) {
        setImage(c.tank, c.tankImage, QStringLiteral("chuguan_blue.png"), 200);
        c.barBack->setGeometry(149, 60, 44, 120);
        const double h = p * 1.2;
        c.barFill->setGeometry(149, int(180 - h), 44, int(h));
    } else {
        setImage(c.tank, c.tankImage, QStringLiteral("woguan_blue.png"), 200);
        c.barBack->setGeometry(120, 100, 100, 55);
        const double h = p * 0.55;
        c.barFill->setGeometry(120, int(155 - h), 100, int(h));
    }

    // 9. Arrows.
    const QVariant arrowStatus[3] = {levelStatus, pressureStatus, temperatureStatus};
    for (int i = 0; i < 3; ++i) {
        const QString file = arrowFile(arrowStatus[i]);
        if (c.arrowImage[i] != file) {
            c.widget->setArrow(i, image(file, MonitorCard::kArrowSide));
            c.arrowImage[i] = file;
        }
    }

    // 10. The other readings.
    c.values[Height]->setText(m_main->liquid_height_show(r.value(QStringLiteral("liquid_height")), levelStatus));
    c.values[Pressure]->setText(m_main->pressure_show(r.value(QStringLiteral("pressure")), pressureStatus));
    c.values[Temperature]->setText(
        m_main->temperature_show(r.value(QStringLiteral("temperature")), temperatureStatus));
    c.values[Weight]->setText(m_main->quality_show(r.value(QStringLiteral("quality")), levelStatus));
}

void Monitor::place(Card& c, int index)
{
    const int row = index / m_metrics.perRow;
    const int column = (index % m_metrics.perRow) * 6;
    if (c.row == row && c.column == column)
        return;
    if (c.row >= 0)
        m_grid->removeWidget(c.widget);
    m_grid->addWidget(c.widget, row, column, 1, 6);
    c.row = row;
    c.column = column;
}

void Monitor::resizeContent()
{
    const int per = m_metrics.perRow;
    const int rows = (m_cards.size() + per - 1) / per;
    m_content->resize(m_metrics.cardWidth * per + per * 13, 272 * rows + 60);
}

void Monitor::update_data()
{
    try {
        if (!m_grid)
            throw VarnelError(QStringLiteral("monitor page is not built"));
        const std::optional<RecordList> rows = SQLConn::monitor_device_list();
        if (!rows)
            throw VarnelError(QStringLiteral("monitor device list query failed"));

        QSet<QString> present;
        for (const Record& r : *rows)
            present.insert(r.value(QStringLiteral("product_id")).toString());
        for (auto it = m_cards.begin(); it != m_cards.end();) {
            if (present.contains(it.key())) {
                ++it;
                continue;
            }
            Card* c = it.value();
            m_grid->removeWidget(c->widget);
            c->widget->hide();
            // Deferred: the card's own history button may be on the call stack.
            c->widget->deleteLater();
            delete c;
            it = m_cards.erase(it);
        }

        for (int k = 0; k < rows->size(); ++k) {
            const Record& r = rows->at(k);
            const QString pid = r.value(QStringLiteral("product_id")).toString();
            try {
                if (Card* c = m_cards.value(pid, nullptr)) {
                    // Placed first, so a card whose update fails still keeps its own cell.
                    place(*c, k);
                    body_block_data(*c, r);
                    continue;
                }
                const QVariant interval = r.value(QStringLiteral("dataup_interval"));
                if (textOr(r, "device_name", QString()).isEmpty() || display::isMissing(interval) ||
                    interval.toLongLong() == 0)
                    continue;
                Card* c = buildCard(r);
                m_cards.insert(pid, c);
                place(*c, k);
                c->widget->show();
                body_block_data(*c, r);
            } catch (const std::exception& e) {
                VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
            }
        }
        resizeContent();
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

void Monitor::open_page(const QString& name, const QString& productId)
{
    // The device history window is not part of this page yet.
    Q_UNUSED(name);
    Q_UNUSED(productId);
}

} // namespace varnel
