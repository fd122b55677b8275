#include "link/ConcentratorCommands.h"

#include "common/Clock.h"
#include "common/Hex.h"
#include "link/Frame.h"
#include "settings/Settings.h"
#include "settings/SettingsLock.h"

namespace varnel {

ConcentratorCommands::ConcentratorCommands(Settings* config, AlarmQueue* aque, Clock* clock, Sender send)
    : m_config(config), m_queue(aque), m_clock(clock ? clock : Clock::system()), m_send(std::move(send))
{
}

QByteArray ConcentratorCommands::commandFrame(int alarm, quint16 messageId)
{
    switch (static_cast<AlarmCommand>(alarm)) {
    case AlarmCommand::Off:
        return frame::putRequest(messageId, "o3", QByteArray(1, '\x00'));
    case AlarmCommand::On:
        return frame::putRequest(messageId, "o3", QByteArray(1, '\x01'));
    case AlarmCommand::SelfCheck:
        return frame::putRequest(messageId, "o4", QByteArray());
    case AlarmCommand::WorkMode:
        return frame::putRequest(messageId, "o5", QByteArray(1, '\x00'));
    case AlarmCommand::TestMode:
        return frame::putRequest(messageId, "o5", QByteArray(1, '\x01'));
    default:
        return QByteArray();
    }
}

std::optional<quint16>& ConcentratorCommands::slot(Slot s)
{
    switch (s) {
    case Slot::On:
        return m_on;
    case Slot::Off:
        return m_off;
    case Slot::ManCheck:
        return m_manCheck;
    case Slot::Mode:
        break;
    }
    return m_mode;
}

std::optional<quint16> ConcentratorCommands::pending(Slot s) const
{
    return const_cast<ConcentratorCommands*>(this)->slot(s);
}

bool ConcentratorCommands::isPending(quint16 messageId) const
{
    return m_manCheck == messageId || m_off == messageId || m_on == messageId || m_mode == messageId;
}

void ConcentratorCommands::setAndWriteBack(const char* section, const char* key, const QString& value)
{
    if (!m_config)
        return;
    SettingsLocker lock;
    m_config->set(QString::fromLatin1(section), QString::fromLatin1(key), value);
    m_config->writeBack();
}

void ConcentratorCommands::commandStep()
{
    if (m_queue) {
        if (std::optional<Record> message = m_queue->tryTake()) {
            bool isNumber = false;
            const int alarm = message->value(QStringLiteral("alarm")).toInt(&isNumber);
            const quint16 id = m_nextId;
            const QByteArray bytes = isNumber ? commandFrame(alarm, id) : QByteArray();
            if (!bytes.isEmpty()) {
                m_send(bytes);
                switch (static_cast<AlarmCommand>(alarm)) {
                case AlarmCommand::On:
                    m_on = id;
                    m_off.reset();
                    break;
                case AlarmCommand::Off:
                    m_off = id;
                    m_on.reset();
                    break;
                case AlarmCommand::SelfCheck:
                    m_manCheck = id;
                    break;
                default:
                    m_mode = id;
                    break;
                }
            }
            // Every message taken uses an id and restarts the count, whatever its value.
            m_nextId = static_cast<quint16>(id + 1);
            m_lastCommandSeconds = m_clock->monotonicMs() / 1000;
        }
    }

    const qint64 elapsed = m_lastCommandSeconds ? m_clock->monotonicMs() / 1000 - *m_lastCommandSeconds : 0;

    if (elapsed > kResendAfterSeconds) {
        if (m_off) {
            const quint16 id = *m_off;
            m_off.reset();
            m_send(commandFrame(0, id));
        } else if (m_on) {
            const quint16 id = *m_on;
            m_on.reset();
            m_send(commandFrame(1, id));
        }
    }

    if (elapsed > kSelfCheckGiveUpSeconds && m_manCheck) {
        // Emptied first: a settings file that cannot be written must not make
        // every later cycle fail the same way.
        m_manCheck.reset();
        setAndWriteBack("DATA", "lora_check_result", QStringLiteral("4"));
    }
}

void ConcentratorCommands::handleAcknowledgement(const QByteArray& frame)
{
    if (frame.size() < frame::kAcknowledgementMinLength)
        return;
    const quint16 id = frame::readUint16BE(frame, 2);
    const QString result = QString::number(frame::byteAt(frame, 5));
    if (m_manCheck == id) {
        m_manCheck.reset();
        setAndWriteBack("DATA", "lora_check_result", result);
    } else if (m_off == id) {
        m_off.reset();
    } else if (m_on == id) {
        m_on.reset();
    } else if (m_mode == id) {
        m_mode.reset();
        setAndWriteBack("DATA", "mode", result);
    }
}

void ConcentratorCommands::handleVersionFrame(const QByteArray& frame)
{
    bool ok = false;
    const QString version = frame::decodeUtf8(frame, &ok);
    if (!ok)
        throw FrameError(QStringLiteral("version frame is not valid UTF-8: %1").arg(toHex(frame)));
    setAndWriteBack("DEFAULT", "lora_version", version);
}

} // namespace varnel
