#pragma once

#include <QGroupBox>

namespace forms {

// A frame drawn as the design platform draws one: an etched border whose top line runs through
// the middle of the caption, broken by the caption near its left end. Qt's group box would put
// the caption above the border and start the border below it, across the children that the
// design places 240 twips below the frame's top.
class Frame : public QGroupBox {
    Q_OBJECT
public:
    Frame(const QString& caption, qreal logicalDpi, QWidget* parent = nullptr);

    // The border's outer rectangle: from half the caption's height down to the frame's bottom.
    QRect borderRect() const;
    // The caption's text with the gap it leaves in the top line on either side of it.
    QRect captionRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int captionIndent_;
    int captionPadding_;
};

}  // namespace forms
