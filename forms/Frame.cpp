/*
 * Paints a group box whose top line passes through the middle of its caption. The two rectangle
 * methods give the geometry, and paintEvent draws the border around the caption's gap and then the
 * text inside it. Indent and padding are fixed in pixels at construction, while the caption's size
 * follows the current font.
 */
#include "forms/Frame.h"

#include "forms/Look.h"
#include "forms/Twips.h"

#include <QPainter>
#include <QStyle>
#include <qdrawutil.h>

namespace forms {

namespace {

// Where the caption's gap starts, from the frame's left edge.
constexpr int CaptionIndentTwips = 90;

}  // namespace

Frame::Frame(const QString& caption, qreal logicalDpi, QWidget* parent)
    : QGroupBox(caption, parent),
      captionIndent_(twipsToPixels(CaptionIndentTwips, logicalDpi)),
      captionPadding_(textMargin(logicalDpi))
{
}

QRect Frame::borderRect() const
{
    // With a font 12 pixels high the border starts at y = 6.
    return rect().adjusted(0, fontMetrics().height() / 2, 0, 0);
}

QRect Frame::captionRect() const
{
    // An empty rectangle cuts nothing out of the clip region, so the top line stays unbroken.
    if (title().isEmpty())
        return {};
    const QFontMetrics metrics = fontMetrics();
    return QRect(captionIndent_, 0, metrics.horizontalAdvance(title()) + 2 * captionPadding_, metrics.height());
}

void Frame::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const QRect caption = captionRect();
    painter.setClipRegion(QRegion(rect()).subtracted(caption));
    qDrawShadeRect(&painter, borderRect(), palette(), /*sunken=*/true, /*lineWidth=*/1, /*midLineWidth=*/0);
    // The clip shuts out the caption's rectangle, so it has to go before the text is drawn there.
    painter.setClipping(false);
    style()->drawItemText(&painter, caption.adjusted(captionPadding_, 0, -captionPadding_, 0),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, palette(), isEnabled(), title(),
                          QPalette::WindowText);
}

}  // namespace forms
