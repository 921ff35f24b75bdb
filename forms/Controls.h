#pragma once

#include "core/ColorText.h"

#include <QCheckBox>
#include <QLabel>

namespace forms {

using core::ColorValue;

QColor toQColor(ColorValue value);
ColorValue fromQColor(const QColor& color);

// A bordered label whose back colour is the colour; clicking it raises clicked().
class ColorSwatch : public QLabel {
    Q_OBJECT
public:
    explicit ColorSwatch(QWidget* parent = nullptr);
    ColorValue backColor() const { return backColor_; }
    void setBackColor(ColorValue value);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ColorValue backColor_ = 0;
};

// A label whose caption changes are announced, so the status sequence can be followed.
class StatusLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    void setCaption(const QString& caption);
    QString caption() const { return text(); }

signals:
    void captionChanged(const QString& caption);
};

// A check box with the values 0 clear, 1 ticked and 2 greyed. Greyed is only ever set by the
// program; a click toggles between clear and ticked, and from greyed goes to ticked. Every change
// of the value, by the user or the program, raises stateChanged().
class ValueCheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;
    int value() const;
    void setValue(int value);

protected:
    void nextCheckState() override;
};

}  // namespace forms
