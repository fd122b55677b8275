#include "common/ProgramVersion.h"

// Defined for this file alone, so a new version recompiles one file.
#ifndef VARNEL_PROGRAM_VERSION
#error "VARNEL_PROGRAM_VERSION is set by src/base/common/CMakeLists.txt"
#endif

namespace varnel {

QString programVersion()
{
    return QStringLiteral(VARNEL_PROGRAM_VERSION);
}

} // namespace varnel
