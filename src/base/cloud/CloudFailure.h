#pragma once
// A failure inside a cloud thread: a VarnelError that carries the place it
// arose (thrown with VARNEL_CLOUD_FAIL).
#include <QString>

#include "common/VarnelError.h"

namespace varnel {

class CloudFailure : public VarnelError {
public:
    CloudFailure(const char* file, int line, const QString& message) : VarnelError(file, line, message) {}
};

} // namespace varnel

#define VARNEL_CLOUD_FAIL(message) throw ::varnel::CloudFailure(__FILE__, __LINE__, (message))
