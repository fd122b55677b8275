// Feeds arbitrary bytes to the reading of both HTTPS replies (base data and
// package address), log texts included: every reply either yields what it
// asks for or its info line, or is refused with a CloudFailure; nothing else
// may come out of it.
#include <cstdint>
#include <cstdlib>

#include "cloud/CloudFailure.h"
#include "cloud/CloudWebService.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using varnel::CloudWebService;
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QString source = QStringLiteral("fuzz");
    try {
        const CloudWebService::BaseDataReply r = CloudWebService::readBaseDataReply(bytes, source);
        if (!r.update && r.infoLine.isEmpty())
            std::abort();
        if (r.update)
            for (auto it = r.update->cbegin(); it != r.update->cend(); ++it)
                (void)it.value().toString();
    } catch (const varnel::CloudFailure& e) {
        if (e.message().isEmpty())
            std::abort();
    }
    try {
        const CloudWebService::VersionFileReply r = CloudWebService::readVersionFileReply(bytes, source);
        if (r.infoLine.isEmpty() || (r.url && !r.failure.isEmpty()))
            std::abort();
    } catch (const varnel::CloudFailure& e) {
        if (e.message().isEmpty())
            std::abort();
    }
    return 0;
}
