/*
 * Builds the version window from fixed twip rectangles and turns mouse releases on its two link
 * labels into calls to ShellOpen. The labels are plain QLabels without a click signal, so the
 * window filters their events and picks the handler by label. The button closes the window through
 * close(), which closeEvent tells apart from a request by the window system.
 */
#include "help/About.h"

#include "forms/Interaction.h"
#include "forms/Look.h"
#include "forms/Twips.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

namespace Help {
namespace {

constexpr int ClientWidthTwips = 3345;
constexpr int ClientHeightTwips = 4560;

QLabel* addLabel(QWidget* window, const char* name, const QString& text, const QRect& geometry)
{
    auto* label = new QLabel(text, window);
    label->setObjectName(QLatin1String(name));
    // Stops Qt from guessing at rich text, so the text appears exactly as given, line breaks
    // included.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(geometry);
    return label;
}

void setCaptionLook(QLabel* label, Qt::Alignment horizontal, qreal dpi)
{
    label->setFont(forms::gothicFont(11.25, dpi));
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    // Replaces the alignment set by addLabel; the margin set next applies at whichever edges the
    // text is aligned to.
    label->setAlignment(horizontal | Qt::AlignTop);
    forms::keepTextOffBorder(label, dpi);
}

void setLinkLook(QLabel* label, qreal dpi)
{
    QFont font = forms::gothicFont(9, dpi);
    font.setUnderline(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    label->setPalette(palette);
    label->setCursor(Qt::PointingHandCursor);
}

}  // namespace

// CustomizeWindowHint turns off the default title bar buttons, and WindowTitleHint brings back
// only the title bar.
About::About(qreal logicalDpi) : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("About"));
    // The window deletes itself once a close is accepted, so it must be created with new. A
    // refused close leaves it alive.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("About K.L.V."));

    const qreal dpi = logicalDpi > 0 ? logicalDpi : screen()->logicalDotsPerInch();
    setFont(forms::windowFont(dpi));
    const auto twips = [dpi](int left, int top, int width, int height) {
        return forms::twipsRect(left, top, width, height, dpi);
    };
    // At 96 DPI a pixel is 15 twips, so the window is 223 by 304 pixels.
    resize(twips(0, 0, ClientWidthTwips, ClientHeightTwips).size());

    setCaptionLook(addLabel(this, "Label1", QStringLiteral(" Kelvane\nfor Win9x"), twips(345, 240, 2655, 495)),
                   Qt::AlignLeft, dpi);
    setCaptionLook(addLabel(this, "Label2", QStringLiteral("Version 0.60"), twips(825, 960, 1695, 375)),
                   Qt::AlignHCenter, dpi);
    setCaptionLook(addLabel(this, "Label3", AboutText::Credit.toString(), twips(105, 1680, 3135, 615)),
                   Qt::AlignLeft, dpi);
    addLabel(this, "Label4", QStringLiteral("E-Mail:"), twips(465, 2520, 735, 255));

    Label7 = addLabel(this, "Label7", AboutText::EMail.toString(), twips(1185, 2520, 1455, 255));
    Label8 = addLabel(this, "Label8", AboutText::WebPage.toString(), twips(105, 2880, 3135, 255));
    for (QLabel* link : {Label7, Label8}) {
        setLinkLook(link, dpi);
        // Brings the label's events to eventFilter before the label handles them.
        link->installEventFilter(this);
    }

    Command1 = new QPushButton(QStringLiteral("Click"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(twips(480, 3960, 2175, 375));
    // Enter presses the focused button, as Space does.
    Command1->setAutoDefault(true);
    connect(Command1, &QPushButton::clicked, this, &About::Command1_Click);
    Command1->setFocus();
}

void About::Label7_Click()
{
    // The label's own text is the address. The prefix supplies the colon by which ShellOpen tells
    // a URL from a file name.
    forms::ShellOpen(QStringLiteral("mailto:") + Label7->text());
}

void About::Label8_Click()
{
    // The text already starts with its scheme, so it is opened as it stands.
    forms::ShellOpen(Label8->text());
}

void About::Command1_Click()
{
    // This close does not come from the window system, so closeEvent accepts it and the window is
    // then deleted.
    close();
}

bool About::eventFilter(QObject* watched, QEvent* event)
{
    // Comparing watched with the two labels is also what makes the cast to QLabel below valid.
    if (event->type() == QEvent::MouseButtonRelease && (watched == Label7 || watched == Label8)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* label = static_cast<QLabel*>(watched);
        // Qt sends the release to the label that was pressed, even when the pointer has left it.
        // The position check lets the user drag off a link to call the click off.
        if (mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint())) {
            if (label == Label7)
                Label7_Click();
            else
                Label8_Click();
        }
    }
    // The release is passed on rather than consumed, so the label still gets its normal handling
    // after the link has opened.
    return QWidget::eventFilter(watched, event);
}

void About::closeEvent(QCloseEvent* event)
{
    // There is no close box: a close asked for by the window system (Alt+F4, a pager, a taskbar)
    // is refused, so the button is the user's way out. The program's own close() still works.
    if (event->spontaneous())
        event->ignore();
    else
        QWidget::closeEvent(event);
}

}  // namespace Help
