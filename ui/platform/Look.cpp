/*
 * Turns point sizes and twips into pixels for a given logical DPI, so fonts and margins scale
 * together.
 */
#include "ui/platform/Look.h"

#include "ui/platform/Twips.h"

#include <QStringList>
#include <cmath>

namespace platform {

namespace {

constexpr qreal PointsPerInch = 72;
constexpr qreal WindowFontPoints = 9;
constexpr int TextMarginTwips = 30;

}  // namespace

int fontPixels(qreal pointSize, qreal logicalDpi)
{
    // A point is 1/72 inch, so 9 points at 96 DPI give 9 * 96 / 72 = 12 pixels.
    return static_cast<int>(std::lround(pointSize * logicalDpi / PointsPerInch));
}

QFont gothicFont(qreal pointSize, qreal logicalDpi)
{
    QFont font;
    // Qt tries these families in order.
    font.setFamilies(
        {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"), QStringLiteral("Ume P Gothic")});
    font.setPixelSize(fontPixels(pointSize, logicalDpi));
    font.setWeight(QFont::Normal);
    return font;
}

QFont windowFont(qreal logicalDpi)
{
    return gothicFont(WindowFontPoints, logicalDpi);
}

int textMargin(qreal logicalDpi)
{
    return twipsToPixels(TextMarginTwips, logicalDpi);
}

}  // namespace platform
