#include "gui/Monitor.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSvgRenderer>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "common/Clock.h"
#include "common/VarnelError.h"
#include "display/DisplayFormat.h"
#include "gui/History.h"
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

Monitor::Monitor(Main* main, ErrorLog* errlog, QWidget* container)
    : QObject(main),
      m_main(main),
      m_container(container),
      m_log(errlog),
      m_metrics(MonitorMetrics::forDesktopWidth(main->desktop_width()))
{
    m_buildTimer = new QTimer(this);
    m_buildTimer->setSingleShot(true);
    m_buildTimer->setInterval(0);
    connect(m_buildTimer, &QTimer::timeout, this, &Monitor::buildSome);
}

Monitor::~Monitor()
{
    qDeleteAll(m_cards);
}

const Monitor::Card* Monitor::card(const QString& productId) const
{
    Card* c = m_cards.value(productId, nullptr);
    // Building changes nothing a caller could see except that the labels exist.
    if (c && !c->built)
        const_cast<Monitor*>(this)->build(*c);
    return c;
}

bool Monitor::isBuilt(const QString& productId) const
{
    const Card* c = m_cards.value(productId, nullptr);
    return c && c->built;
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
    const QString path = m_main->base_dir() + QStringLiteral("/static/image/") + file;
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

void Monitor::prepareFace()
{
    auto face = std::make_shared<MonitorCardFace>();
    for (int i = 0; i < 5; ++i) {
        face->captions[i] = QString::fromUtf8(kCaptions[i]);
        face->captionY[i] = kCaptionY[i];
    }
    face->captionX = m_metrics.captionX;
    face->captionWidth = m_metrics.valueX - m_metrics.captionX - 4;
    face->arrowX = m_metrics.valueX + 60;
    for (int i = 0; i < 3; ++i)
        face->arrowY[i] = kArrowY[i];
    // Scaled once, smoothly, as a scaled-contents label would on every card.
    const QPixmap signal = image(QStringLiteral("signal.png"));
    if (!signal.isNull())
        face->signalIcon =
            QPixmap::fromImage(signal.toImage().scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    m_face = std::move(face);
    m_historyIcon = QIcon(image(QStringLiteral("history_on.png")));
}

void Monitor::initUI()
{
    try {
        // The window's containers are made after its pages.
        if (!m_container)
            m_container = m_main->monitor();
        auto* box = new QHBoxLayout(m_container);
        m_scroll = new QScrollArea(m_container);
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
        // Scrolling moves the content, coming back to the page shows it
        // again, and a taller window shows more of it.
        m_viewport = m_scroll->viewport();
        m_content->installEventFilter(this);
        m_viewport->installEventFilter(this);

        const std::optional<RecordList> rows = SQLConn::monitor_device_list();
        if (!rows)
            throw VarnelError(QStringLiteral("monitor device list query failed"));
        // The rows a screen of this desktop can show are built at once, so
        // the first picture is complete; the rest follow when idle.
        m_rowPitch = 265 + std::max(0, m_grid->verticalSpacing());
        const int eagerRows = m_main->desktop_height() / m_rowPitch + 2;
        m_order.clear();
        for (int j = 0; j < rows->size(); ++j) {
            const Record& record = rows->at(j);
            const QString pid = record.value(QStringLiteral("product_id")).toString();
            if (m_cards.contains(pid))
                continue;
            try {
                Card* c = addCard(pid);
                m_order.append(pid);
                place(*c, j);
                if (c->row < eagerRows)
                    build(*c);
                body_block_data(*c, record);
            } catch (const std::exception& e) {
                VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
            }
        }
        resizeContent();
        scheduleBuild();
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

Monitor::Card* Monitor::addCard(const QString& productId)
{
    auto* c = new Card;
    c->id = productId;
    auto* w = new MonitorCard(m_face, m_content);
    c->widget = w;
    w->setObjectName(QStringLiteral("body_list_block"));
    w->setFixedSize(m_metrics.cardWidth, 265);
    m_cards.insert(productId, c);
    connect(w, &MonitorCard::wanted, this, [this, productId] {
        if (Card* card = m_cards.value(productId, nullptr))
            build(*card);
    }, Qt::QueuedConnection);
    return c;
}

void Monitor::build(Card& card)
{
    if (card.built)
        return;
    // Looks come from the window's style sheet by object name: a style sheet
    // of its own on every label would make Qt parse and match it per widget.
    const int cw = m_metrics.cardWidth;
    MonitorCard* w = card.widget;
    Card* c = &card;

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

    // No bar until the vessel kind is known: a card whose first update
    // stops early must not show a stray block in its corner.
    c->barBack = new QLabel(w);
    c->barBack->setObjectName(QStringLiteral("level_back"));
    c->barBack->setGeometry(0, 0, 0, 0);
    c->barFill = new QLabel(w);
    c->barFill->setGeometry(0, 0, 0, 0);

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
    const QString pid = c->id;
    connect(c->history, &QPushButton::clicked, this, [this, pid] { open_page(QStringLiteral("history"), pid); });

    c->built = true;
    apply(*c, c->pending);
    c->pending = View();
    // Children of a card already on screen are not shown with it.
    if (w->isVisible()) {
        for (QWidget* child : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            child->show();
    }
    w->setBuilt(true);
}

void Monitor::View::merge(const View& newer)
{
    for (int part = 0; part < PartCount; ++part) {
        if (!newer.has[part])
            continue;
        has[part] = true;
        switch (part) {
        case Colours:
            lamp = newer.lamp;
            fill = newer.fill;
            std::copy(std::begin(newer.colours), std::end(newer.colours), std::begin(colours));
            break;
        case Medium:
            medium = newer.medium;
            break;
        case Time:
            time = newer.time;
            break;
        case Signal:
            signal = newer.signal;
            break;
        case Name:
            name = newer.name;
            break;
        case Id:
            productId = newer.productId;
            break;
        case Level:
            values[0] = newer.values[0];
            break;
        case Tank:
            tankImage = newer.tankImage;
            back = newer.back;
            bar = newer.bar;
            break;
        case Arrows:
            std::copy(std::begin(newer.arrows), std::end(newer.arrows), std::begin(arrows));
            break;
        case Height:
        case Pressure:
        case Temperature:
        case Weight:
            values[part - Height + 1] = newer.values[part - Height + 1];
            break;
        default:
            break;
        }
    }
}

void Monitor::body_block_data(Card& c, const Record& r)
{
    View view;
    try {
        describe(r, view);
    } catch (...) {
        // What was worked out before the bad reading is still shown.
        present(c, view);
        throw;
    }
    present(c, view);
}

void Monitor::present(Card& c, const View& view)
{
    if (c.built)
        apply(c, view);
    else
        c.pending.merge(view);
}

void Monitor::describe(const Record& r, View& v) const
{
    const QVariant levelStatus = r.value(QStringLiteral("percent_status"));
    const QVariant pressureStatus = r.value(QStringLiteral("pressure_status"));
    const QVariant temperatureStatus = r.value(QStringLiteral("temperature_status"));

    // 1. Lamp and colours. An offline instrument shows no red at all.
    v.fill = kFillGreen;
    for (QString& colour : v.colours)
        colour = kBlack;
    const bool levelBad = !display::isLevelOrPressureNormal(levelStatus);
    const bool pressureBad = !display::isLevelOrPressureNormal(pressureStatus);
    const bool temperatureBad = !display::isTemperatureNormal(temperatureStatus);
    if (display::isOffline(r, m_main->clock()->nowSeconds())) {
        v.lamp = QStringLiteral("status_out.png");
        v.fill = kFillGrey;
    } else if (levelBad || pressureBad || temperatureBad) {
        v.lamp = QStringLiteral("status_alarm.png");
        if (levelBad) {
            v.fill = kFillRed;
            v.colours[Level] = kRed;
        }
        if (pressureBad)
            v.colours[Pressure] = kRed;
        if (temperatureBad)
            v.colours[Temperature] = kRed;
    } else {
        v.lamp = QStringLiteral("status_normal.png");
    }
    v.has[View::Colours] = true;

    // 2..6. Medium (an unknown code stops the update here), time, signal, name, id.
    v.medium = display::mediumShortName(r.value(QStringLiteral("media")));
    v.has[View::Medium] = true;
    v.time = display::localTimeText(r.value(QStringLiteral("update_time")));
    v.has[View::Time] = true;
    v.signal = r.value(QStringLiteral("signal")).toString();
    v.has[View::Signal] = true;
    v.name = textOr(r, "device_name", QStringLiteral("-")) + QLatin1Char('(') +
             textOr(r, "product_version", QStringLiteral("-")) + QLatin1Char(')');
    v.has[View::Name] = true;
    v.productId = QStringLiteral("ID: ") + r.value(QStringLiteral("product_id")).toString();
    v.has[View::Id] = true;

    // 7. Level and the bar's height.
    const QString level = m_main->percent_show(r.value(QStringLiteral("percent")), levelStatus);
    v.values[Level] = level;
    v.has[View::Level] = true;
    double p = level == QStringLiteral("-") ? 0.0 : level.toDouble();
    // The bar stays inside the tank's window whatever the reading.
    p = std::clamp(p, 0.0, 100.0);

    // 8. Tank picture and bar geometry by vessel kind.
    const QVariant vessel = r.value(QStringLiteral("vessel_type"));
    const bool upright = !display::isMissing(vessel) && vessel.toInt() == 0;
    if (upright) {
        v.tankImage = QStringLiteral("chuguan_blue.png");
        v.back = QRect(149, 60, 44, 120);
        const double h = p * 1.2;
        v.bar = QRect(149, int(180 - h), 44, int(h));
    } else {
        v.tankImage = QStringLiteral("woguan_blue.png");
        v.back = QRect(120, 100, 100, 55);
        const double h = p * 0.55;
        v.bar = QRect(120, int(155 - h), 100, int(h));
    }
    v.has[View::Tank] = true;

    // 9. Arrows.
    v.arrows[LevelArrow] = arrowFile(levelStatus);
    v.arrows[PressureArrow] = arrowFile(pressureStatus);
    v.arrows[TemperatureArrow] = arrowFile(temperatureStatus);
    v.has[View::Arrows] = true;

    // 10. The other readings.
    v.values[Height] = m_main->liquid_height_show(r.value(QStringLiteral("liquid_height")), levelStatus);
    v.has[View::Height] = true;
    v.values[Pressure] = m_main->pressure_show(r.value(QStringLiteral("pressure")), pressureStatus);
    v.has[View::Pressure] = true;
    v.values[Temperature] = m_main->temperature_show(r.value(QStringLiteral("temperature")), temperatureStatus);
    v.has[View::Temperature] = true;
    v.values[Weight] = m_main->quality_show(r.value(QStringLiteral("quality")), levelStatus);
    v.has[View::Weight] = true;
}

void Monitor::apply(Card& c, const View& v)
{
    if (v.has[View::Colours]) {
        if (c.lampImage != v.lamp) {
            c.widget->setLamp(image(v.lamp));
            c.lampImage = v.lamp;
        }
        setStyleIfChanged(c.barFill, v.fill);
        for (int i = 0; i < 5; ++i)
            setStyleIfChanged(c.values[i], v.colours[i]);
    }
    if (v.has[View::Medium])
        c.medium->setText(v.medium);
    if (v.has[View::Time])
        setTextFitted(c.time, v.time);
    if (v.has[View::Signal] && c.signal->text() != v.signal) {
        c.signal->setText(v.signal);
        c.signal->adjustSize();
    }
    if (v.has[View::Name] && c.name->text() != v.name) {
        c.name->setText(v.name);
        c.name->adjustSize();
    }
    if (v.has[View::Id])
        setTextFitted(c.productId, v.productId);
    if (v.has[View::Level])
        c.values[Level]->setText(v.values[Level]);
    if (v.has[View::Tank]) {
        setImage(c.tank, c.tankImage, v.tankImage, 200);
        c.barBack->setGeometry(v.back);
        c.barFill->setGeometry(v.bar);
    }
    if (v.has[View::Arrows]) {
        for (int i = 0; i < 3; ++i) {
            if (c.arrowImage[i] != v.arrows[i]) {
                c.widget->setArrow(i, image(v.arrows[i], MonitorCard::kArrowSide));
                c.arrowImage[i] = v.arrows[i];
            }
        }
    }
    for (int part = View::Height; part <= View::Weight; ++part) {
        if (v.has[part])
            c.values[part - View::Height + 1]->setText(v.values[part - View::Height + 1]);
    }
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

void Monitor::buildVisible()
{
    // Nothing needs building for a picture while the page is not on screen.
    if (!m_content || !m_viewport || !m_content->isVisible())
        return;
    // Rows from the grid's own pitch, one spare row each side, so this does
    // not wait for the layout to place the cards.
    const int pitch = m_rowPitch;
    const int top = -m_content->y() - 5;
    const int first = top / pitch - 1;
    const int last = (top + m_viewport->height()) / pitch + 1;
    for (Card* c : qAsConst(m_cards)) {
        if (!c->built && c->row >= first && c->row <= last)
            build(*c);
    }
}

void Monitor::buildSome()
{
    // A few cards per turn of the event loop keep the window responsive.
    int budget = 8;
    for (const QString& pid : qAsConst(m_order)) {
        Card* c = m_cards.value(pid, nullptr);
        if (!c || c->built)
            continue;
        if (budget-- == 0) {
            m_buildTimer->start();
            return;
        }
        build(*c);
    }
}

void Monitor::scheduleBuild()
{
    for (const Card* c : qAsConst(m_cards)) {
        if (!c->built) {
            m_buildTimer->start();
            return;
        }
    }
}

bool Monitor::eventFilter(QObject* watched, QEvent* event)
{
    // Only plain pointer comparisons here: events also arrive while the
    // scroll area is being destroyed.
    if (((event->type() == QEvent::Move || event->type() == QEvent::Show) && watched == m_content) ||
        (event->type() == QEvent::Resize && watched == m_viewport))
        buildVisible();
    return QObject::eventFilter(watched, event);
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

        m_order.clear();
        for (int k = 0; k < rows->size(); ++k) {
            const Record& r = rows->at(k);
            const QString pid = r.value(QStringLiteral("product_id")).toString();
            try {
                if (Card* c = m_cards.value(pid, nullptr)) {
                    m_order.append(pid);
                    // Placed first, so a card whose update fails still keeps its own cell.
                    place(*c, k);
                    body_block_data(*c, r);
                    continue;
                }
                const QVariant interval = r.value(QStringLiteral("dataup_interval"));
                if (textOr(r, "device_name", QString()).isEmpty() || display::isMissing(interval) ||
                    interval.toLongLong() == 0)
                    continue;
                Card* c = addCard(pid);
                m_order.append(pid);
                place(*c, k);
                c->widget->show();
                body_block_data(*c, r);
            } catch (const std::exception& e) {
                VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
            }
        }
        resizeContent();
        buildVisible();
        scheduleBuild();
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

void Monitor::open_page(const QString& name, const QString& productId)
{
    if (name == QLatin1String("history"))
        History::open(m_main, productId);
}

} // namespace varnel
