// Feeds arbitrary datagrams to the reading of a cloud reply as the forwarding
// does it: the CoAP message, then the literal entry list of a 2.05 payload.
// A message that is read must be consistent with the bytes it came from.
#include <cstdint>
#include <cstdlib>

#include "literal/LiteralParser.h"
#include "common/CoapMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace varnel;
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QString error;
    const std::optional<coap::Message> m = coap::parse(bytes, &error);
    if (!m) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    int consumed = 4 + m->token.size() + (m->payloadMarker ? 1 : 0) + m->payload.size();
    quint16 previous = 0;
    for (const coap::Option& o : m->options) {
        if (o.number < previous)
            std::abort();
        previous = o.number;
        consumed += 1 + o.value.size();
    }
    if (m->token.size() > 8 || consumed > bytes.size() || (!m->payloadMarker && !m->payload.isEmpty()))
        std::abort();
    if (!m->payload.isEmpty() && !bytes.endsWith(m->payload))
        std::abort();
    if (m->isAcknowledgementOf(coap::Code::Content) && m->payload.size() != 12)
        (void)LiteralParser::parseUtf8(m->payload);
    return 0;
}
