#pragma once
// Medium codes stored in realtime_data.media: short names for the pages and
// the densities (kg per litre) of the fixed media. Codes 6 and above use the
// instrument's own user density.
#include <QMap>
#include <QString>
#include <QVariant>

namespace varnel {

// Code -> density. Code 6 carries 1.0, which the weight rule never reads.
extern const QMap<int, double> MEDIA_DENSITY;

// First code whose density is the instrument's user density.
constexpr int FIRST_USER_DENSITY_MEDIUM = 6;

// Code -> short name, codes 0..9.
const QMap<int, QString>& mediumShortNames();
// The short name, or an empty text for a code without one.
QString mediumShortName(int code);

} // namespace varnel
