#pragma once

#include <QFont>

class QLabel;
class QLineEdit;

namespace forms {

// The pixel size of a font of pointSize points at the logical DPI, rounded to whole pixels as
// the design platform realises its fonts.
int fontPixels(qreal pointSize, qreal logicalDpi);

// "ＭＳ Ｐゴシック" in normal weight where it is installed; otherwise Ume P Gothic, which keeps
// its metrics: narrow Latin letters, half-width digits and lines one em high. The size is in
// pixels, so the text scales with the design rectangles at the layout's DPI, whatever the
// screen's DPI.
QFont gothicFont(qreal pointSize, qreal logicalDpi);

// The user-interface font that the windows' design rectangles were measured for: 9 pt of the
// gothic above. The desktop's own font may be wider or larger and would clip captions.
QFont windowFont(qreal logicalDpi);

// The space the design platform leaves between a border and the text beside it: one and a half
// pixels at 96 DPI, scaled with the DPI and rounded.
int textMargin(qreal logicalDpi);

// Keeps the text of a bordered label that margin away from the border at the edges it is
// aligned to, and the text of a text box from its left and right border. The controls' outer
// rectangles stay as they are.
void keepTextOffBorder(QLabel* label, qreal logicalDpi);
void keepTextOffBorder(QLineEdit* box, qreal logicalDpi);

}  // namespace forms
