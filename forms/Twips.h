#pragma once

#include <QRect>
#include <QWidget>
#include <cmath>

namespace forms {

inline constexpr int TwipsPerInch = 1440;

// Twips to device-independent pixels at the given logical DPI.
inline int twipsToPixels(int twips, qreal logicalDpi)
{
    return static_cast<int>(std::lround(twips * logicalDpi / TwipsPerInch));
}

inline QRect twipsRect(int left, int top, int width, int height, qreal logicalDpi)
{
    const int x = twipsToPixels(left, logicalDpi);
    const int y = twipsToPixels(top, logicalDpi);
    // Edges are converted, not sizes, so neighbouring controls never overlap by rounding.
    return QRect(x, y, twipsToPixels(left + width, logicalDpi) - x, twipsToPixels(top + height, logicalDpi) - y);
}

}  // namespace forms
