// Feeds arbitrary bytes to the literal reader in both dict forms and checks
// that a success can be walked and a failure says where.
#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

#include "literal/LiteralParser.h"

namespace {

int depthOf(const QVariant& v)
{
    if (v.userType() == qMetaTypeId<varnel::LiteralDict>()) {
        int d = 0;
        for (const auto& item : v.value<varnel::LiteralDict>().items)
            d = qMax(d, depthOf(item.second));
        return d + 1;
    }
    if (v.type() == QVariant::List) {
        int d = 0;
        for (const QVariant& x : v.toList())
            d = qMax(d, depthOf(x));
        return d + 1;
    }
    if (v.type() == QVariant::Map) {
        int d = 0;
        for (const QVariant& x : v.toMap())
            d = qMax(d, depthOf(x));
        return d + 1;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    for (auto form : {varnel::LiteralParser::DictForm::Map, varnel::LiteralParser::DictForm::Ordered}) {
        const varnel::LiteralResult r = varnel::LiteralParser::parseUtf8(bytes, form);
        if (r.ok) {
            if (depthOf(r.value) > varnel::LiteralParser::Limits{}.maxDepth)
                std::abort();
            (void)varnel::LiteralParser::toPlain(r.value);
        } else if (r.offset < 0 || r.error.isEmpty()) {
            std::abort();
        }
    }
    return 0;
}
