#include "forms/Look.h"

#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace forms {

namespace {

constexpr qreal PointsPerInch = 72;
constexpr qreal WindowFontPoints = 9;
// What the design platform leaves between a border and the text inside it, in pixels at 96 DPI.
constexpr qreal TextMarginAt96Dpi = 1.5;
// QLineEdit already draws its text this far inside the frame's contents rectangle.
constexpr int LineEditOwnMargin = 2;

}  // namespace

int fontPixels(qreal pointSize, qreal logicalDpi)
{
    return static_cast<int>(std::lround(pointSize * logicalDpi / PointsPerInch));
}

QFont gothicFont(qreal pointSize, qreal logicalDpi)
{
    QFont font;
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
    return static_cast<int>(std::lround(TextMarginAt96Dpi * logicalDpi / 96));
}

void keepTextOffBorder(QLabel* label, qreal logicalDpi)
{
    // A label indents its text at the edges it is aligned to; with a frame, by half an "x" of
    // its font unless told otherwise.
    label->setIndent(textMargin(logicalDpi));
}

void keepTextOffBorder(QLineEdit* box, qreal logicalDpi)
{
    const int extra = std::max(0, textMargin(logicalDpi) - LineEditOwnMargin);
    box->setTextMargins(extra, 0, extra, 0);
}

}  // namespace forms
