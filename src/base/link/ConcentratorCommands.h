#pragma once
// Commands from the gateway to the LoRa concentrator: alarm output on/off
// ("o3"), self-check ("o4") and work/test mode ("o5"); matching of the
// concentrator's acknowledgements and of its version frame.
//
// State belongs to the serial link thread alone. Settings changes are made and
// written back in one holding of the settings lock; a failing write-back
// throws to the caller (the link loop logs it).
#include <QByteArray>
#include <functional>
#include <optional>

#include "common/SafeQueue.h"

namespace varnel {

class Clock;
class Settings;

class ConcentratorCommands {
public:
    // Writes one frame to the port (the link's send_data: pause, write, data log).
    using Sender = std::function<void(const QByteArray&)>;

    enum class Slot { On, Off, ManCheck, Mode };

    ConcentratorCommands(Settings* config, AlarmQueue* aque, Clock* clock, Sender send);

    // Runs in every loop cycle without received bytes: sends at most one queued
    // command, resends an unanswered alarm-output command once, gives up on an
    // unanswered self-check.
    void commandStep();
    // A frame of at least 6 bytes beginning 0x60 0x41.
    void handleAcknowledgement(const QByteArray& frame);
    // A 20-byte frame beginning "D2": stored as DEFAULT lora_version.
    void handleVersionFrame(const QByteArray& frame);

    // The frame of an `alarm` value 0..4 with the given id; empty for other values.
    static QByteArray commandFrame(int alarm, quint16 messageId);

    quint16 nextMessageId() const { return m_nextId; }
    void setNextMessageId(quint16 id) { m_nextId = id; }
    std::optional<quint16> pending(Slot slot) const;
    // A command with this message id still waits for its acknowledgement.
    bool isPending(quint16 messageId) const;

    static constexpr qint64 kResendAfterSeconds = 2;      // resend when more have elapsed
    static constexpr qint64 kSelfCheckGiveUpSeconds = 10; // "no response" when more have elapsed

private:
    std::optional<quint16>& slot(Slot s);
    void setAndWriteBack(const char* section, const char* key, const QString& value);

    Settings* m_config;
    AlarmQueue* m_queue;
    Clock* m_clock;
    Sender m_send;

    quint16 m_nextId = 1;
    // send_lora_dict
    std::optional<quint16> m_on, m_off, m_manCheck, m_mode;
    // send_alarm_time: whole seconds of the latest message taken, on the
    // monotonic clock (a wall-clock step must not delay or hasten a resend)
    std::optional<qint64> m_lastCommandSeconds;
};

} // namespace varnel
