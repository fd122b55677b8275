#pragma once
// The version of this program, from the build (the top CMakeLists.txt's
// project version): what --version prints, what start-up writes into
// DEFAULT version and what the package is called.
#include <QString>

namespace varnel {

QString programVersion();

} // namespace varnel
