/*
 * Converts colours between a packed number and QColor, and gives the swatch, the status label and
 * the check box their behaviour on top of Qt's widgets. The swatch keeps its number beside the
 * palette, so it can be read back without converting.
 */
#include "forms/Controls.h"

#include <QMouseEvent>

namespace forms {

QColor toQColor(ColorValue value)
{
    // Red is the lowest byte: 0x0080FF becomes red 255, green 128, blue 0.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

ColorValue fromQColor(const QColor& color)
{
    return static_cast<ColorValue>(color.red()) | static_cast<ColorValue>(color.green()) << 8 |
           static_cast<ColorValue>(color.blue()) << 16;
}

ColorSwatch::ColorSwatch(QWidget* parent) : QLabel(parent)
{
    // Without this the Window colour set in setBackColor would not be painted.
    setAutoFillBackground(true);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setBackColor(0);
}

void ColorSwatch::setBackColor(ColorValue value)
{
    backColor_ = value & 0xFFFFFF;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, toQColor(backColor_));
    setPalette(pal);
}

void ColorSwatch::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // A release outside the swatch, after dragging off it, is no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void StatusLabel::setCaption(const QString& caption)
{
    // Setting the same text again raises no signal.
    if (caption == text())
        return;
    setText(caption);
    emit captionChanged(caption);
}

int ValueCheckBox::value() const
{
    switch (checkState()) {
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    default:
        return 0;
    }
}

void ValueCheckBox::setValue(int value)
{
    // Values other than 1 and 2 clear the box.
    setCheckState(value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}

void ValueCheckBox::nextCheckState()
{
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

}  // namespace forms
