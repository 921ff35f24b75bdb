// How the windows look on any desktop: frames drawn as the design platform draws them, text kept
// off the borders, and every caption fitting its design rectangle whatever the desktop's font
// and scale.

#include "forms/DialogSeam.h"
#include "forms/Frame.h"
#include "forms/Look.h"
#include "help/About.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Windows.h"
#include "ui/Form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

namespace {

// Font metrics as on a screen of the given logical DPI. The style scales its margins and
// indicators by the DPI of the metrics in its option, and a font sized in points, as a
// desktop's font is, takes its pixel size from it.
QFontMetrics metricsAt(const QFont& font, qreal dpi)
{
    QImage screen(1, 1, QImage::Format_RGB32);
    const int dotsPerMeter = qRound(dpi / 0.0254);
    screen.setDotsPerMeterX(dotsPerMeter);
    screen.setDotsPerMeterY(dotsPerMeter);
    return QFontMetrics(font, &screen);
}

// A caption, the room it needs with the style's margins, and the room its control gives it.
struct Fit {
    QString control;
    QString caption;
    QSize needed;
    QSize room;

    bool fits() const { return needed.width() <= room.width() && needed.height() <= room.height(); }
    QString describe() const
    {
        return QStringLiteral("%1 \"%2\" needs %3×%4 and has %5×%6")
            .arg(control, caption)
            .arg(needed.width())
            .arg(needed.height())
            .arg(room.width())
            .arg(room.height());
    }
};

Fit labelFit(const QLabel& label, qreal dpi)
{
    const QFontMetrics metrics = metricsAt(label.font(), dpi);
    const QString text = label.text();
    QSize needed = metrics.size(0, text);
    // Below the last line's ink nothing is drawn: that part of its descent may lie on the border.
    const int inkBelowBaseline = std::max(0, metrics.tightBoundingRect(text.section(u'\n', -1)).bottom() + 1);
    needed.rheight() -= metrics.descent() - std::min(metrics.descent(), inkBelowBaseline);

    const int margin = label.margin();
    QRect room = label.contentsRect().marginsRemoved(QMargins(margin, margin, margin, margin));
    // A negative indent means half an "x" when the label has a frame, and none without.
    const int frameIndent = label.frameWidth() > 0 ? metrics.horizontalAdvance(u'x') / 2 : 0;
    const int indent = label.indent() >= 0 ? label.indent() : frameIndent;
    const Qt::Alignment alignment = label.alignment();
    if (alignment & (Qt::AlignLeft | Qt::AlignRight))
        room.setWidth(room.width() - indent);
    if (alignment & (Qt::AlignTop | Qt::AlignBottom))
        room.setHeight(room.height() - indent);
    return {label.objectName(), text, needed, room.size()};
}

QStyleOptionButton buttonOption(const QAbstractButton& button, const QFontMetrics& metrics)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    option.fontMetrics = metrics;
    option.text = button.text();
    return option;
}

Fit pushButtonFit(const QPushButton& button, qreal dpi)
{
    const QFontMetrics metrics = metricsAt(button.font(), dpi);
    QStyleOptionButton option = buttonOption(button, metrics);
    if (button.autoDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    if (button.isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    const QSize text = metrics.size(Qt::TextShowMnemonic, button.text());
    // The style's margins are what it adds around contents wider than its minimum button width.
    const QSize wide(1000, text.height());
    const QSize margins = button.style()->sizeFromContents(QStyle::CT_PushButton, &option, wide, &button) - wide;
    return {button.objectName(), button.text(), text + margins, button.size()};
}

// An option button or a check box: the style adds its indicator, the spacing and its margins.
Fit indicatorButtonFit(const QAbstractButton& button, QStyle::ContentsType type, qreal dpi)
{
    const QFontMetrics metrics = metricsAt(button.font(), dpi);
    const QStyleOptionButton option = buttonOption(button, metrics);
    const QSize text = metrics.size(Qt::TextShowMnemonic, button.text());
    return {button.objectName(), button.text(), button.style()->sizeFromContents(type, &option, text, &button),
            button.size()};
}

// A frame's caption starts at its indent and needs a text margin on either side; it must end
// before the border's right lines and stay above the frame's children.
Fit frameFit(const forms::Frame& frame, qreal dpi)
{
    const QFontMetrics metrics = metricsAt(frame.font(), dpi);
    const QSize needed(frame.captionRect().left() + metrics.horizontalAdvance(frame.title()) +
                           2 * forms::textMargin(dpi),
                       metrics.height());
    int childrenTop = frame.height();
    for (const QWidget* child : frame.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        childrenTop = std::min(childrenTop, child->y());
    return {frame.objectName(), frame.title(), needed, QSize(frame.borderRect().width() - 2, childrenTop)};
}

// The menu bar's titles in one row, laid out as the bar lays them out. The bar takes the height
// its titles need; its width is the window's.
Fit menuBarFit(const QMenuBar& bar, qreal dpi)
{
    QStyleOptionMenuItem base;
    base.initFrom(&bar);
    base.fontMetrics = metricsAt(bar.font(), dpi);
    base.menuItemType = QStyleOptionMenuItem::Normal;
    const QStyle* style = bar.style();
    const int spacing = style->pixelMetric(QStyle::PM_MenuBarItemSpacing, &base, &bar);
    const int panel = style->pixelMetric(QStyle::PM_MenuBarPanelWidth, &base, &bar);
    // Each title starts one spacing after what comes before it: the bar's panel and margin, or
    // the title before. Only the panel follows the last title.
    int width = 2 * panel + style->pixelMetric(QStyle::PM_MenuBarHMargin, &base, &bar);
    int height = 0;
    QStringList titles;
    for (QAction* action : bar.actions()) {
        QStyleOptionMenuItem option = base;
        option.text = action->text();
        const QSize item = style->sizeFromContents(QStyle::CT_MenuBarItem, &option,
                                                   base.fontMetrics.size(Qt::TextShowMnemonic, action->text()), &bar);
        width += spacing + item.width();
        height = std::max(height, item.height());
        titles << action->text();
    }
    return {QStringLiteral("menu bar"), titles.join(u' '), QSize(width, height), QSize(bar.width(), height)};
}

// Every captioned control of a window, each with its fit.
std::vector<Fit> captionFits(const QWidget& window, qreal dpi)
{
    std::vector<Fit> fits;
    for (const QWidget* control : window.findChildren<QWidget*>()) {
        if (const auto* label = qobject_cast<const QLabel*>(control); label && !label->text().isEmpty())
            fits.push_back(labelFit(*label, dpi));
        else if (const auto* button = qobject_cast<const QPushButton*>(control))
            fits.push_back(pushButtonFit(*button, dpi));
        else if (const auto* option = qobject_cast<const QRadioButton*>(control))
            fits.push_back(indicatorButtonFit(*option, QStyle::CT_RadioButton, dpi));
        else if (const auto* check = qobject_cast<const QCheckBox*>(control))
            fits.push_back(indicatorButtonFit(*check, QStyle::CT_CheckBox, dpi));
        else if (const auto* frame = qobject_cast<const forms::Frame*>(control))
            fits.push_back(frameFit(*frame, dpi));
        else if (const auto* bar = qobject_cast<const QMenuBar*>(control))
            fits.push_back(menuBarFit(*bar, dpi));
    }
    return fits;
}

QStringList controlNames(const std::vector<Fit>& fits)
{
    QStringList names;
    for (const Fit& fit : fits)
        names << fit.control;
    names.sort();
    return names;
}

QStringList misfits(const std::vector<Fit>& fits)
{
    QStringList found;
    for (const Fit& fit : fits) {
        if (!fit.fits())
            found << fit.describe();
    }
    return found;
}

// Where a colour runs along a horizontal or vertical line of an image: [first, last] positions.
QList<QPair<int, int>> runsAlong(const QImage& image, const QLine& line, QRgb colour)
{
    const bool across = line.dy() == 0;
    const int from = across ? line.x1() : line.y1();
    const int to = across ? line.x2() : line.y2();
    QList<QPair<int, int>> runs;
    for (int at = from; at <= to; ++at) {
        const QPoint pixel = across ? QPoint(at, line.y1()) : QPoint(line.x1(), at);
        if (image.pixel(pixel) != colour)
            continue;
        if (!runs.isEmpty() && runs.last().second == at - 1)
            runs.last().second = at;
        else
            runs.append({at, at});
    }
    return runs;
}

bool hasInk(const QImage& image, const QRect& area, QRgb background)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixel(x, y) != background)
                return true;
        }
    }
    return false;
}

// The pixels that a bordered label or text box draws for its text: where it differs from itself
// drawn without the text.
QRect inkOf(QWidget* control, const QString& text)
{
    const auto setText = [control](const QString& shown) {
        if (auto* label = qobject_cast<QLabel*>(control))
            label->setText(shown);
        else
            qobject_cast<QLineEdit*>(control)->setText(shown);
    };
    setText(QString());
    const QImage bare = control->grab().toImage();
    setText(text);
    const QImage drawn = control->grab().toImage();
    QRect ink;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (drawn.pixel(x, y) != bare.pixel(x, y))
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

// The area inside a control's border.
QRect insideBorder(const QWidget& control)
{
    if (const auto* box = qobject_cast<const QLineEdit*>(&control)) {
        QStyleOptionFrame option;
        option.initFrom(box);
        option.lineWidth = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box);
        return box->style()->subElementRect(QStyle::SE_LineEditContents, &option, box);
    }
    const auto& label = static_cast<const QLabel&>(control);
    const int frame = label.frameWidth();
    return label.rect().adjusted(frame, frame, -frame, -frame);
}

}  // namespace

class TestLook : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void framesDrawTheBorderThroughTheCaption_data();
    void framesDrawTheBorderThroughTheCaption();
    void textKeepsOffBorders_data();
    void textKeepsOffBorders();
    void captionsFit_data();
    void captionsFit();

private:
    QFont desktopFont_;
};

void TestLook::initTestCase()
{
    forms::DialogSeam::activate();
    desktopFont_ = QApplication::font();
}

void TestLook::cleanup()
{
    QApplication::setFont(desktopFont_);
    CLOSE_ALL_AND_VERIFY_NONE_LEFT();
}

void TestLook::framesDrawTheBorderThroughTheCaption_data()
{
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<QString>("name");
    for (qreal dpi : {96.0, 120.0, 144.0, 192.0}) {
        for (const char* name : {"Frame1", "Frame2"})
            QTest::addRow("%s at %d dpi", name, int(dpi)) << dpi << QString(name);
    }
}

void TestLook::framesDrawTheBorderThroughTheCaption()
{
    QFETCH(qreal, dpi);
    QFETCH(QString, name);
    const testsupport::CurrentDir dir;
    Form1 form(dpi);
    form.M_O_H_Click();
    form.M_O_P_Click();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* frame = form.findChild<forms::Frame*>(name);
    QVERIFY(frame);

    const QRect border = frame->borderRect();
    const QRect caption = frame->captionRect();
    QCOMPARE(border.top(), frame->fontMetrics().height() / 2);
    QCOMPARE(caption.top(), 0);
    // The children keep their design positions: inside the border's two lines with a pixel to
    // spare, and clear of the caption.
    const QRect inside = border.adjusted(3, 3, -3, -3);
    for (const QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QVERIFY2(inside.contains(child->geometry()), qPrintable(child->objectName()));
        QVERIFY2(!caption.intersects(child->geometry()), qPrintable(child->objectName()));
    }
    for (const QWidget* control : frame->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control != frame)
            QVERIFY2(!control->geometry().intersects(frame->geometry()), qPrintable(control->objectName()));
    }

    // As the window shows it, children included: the border's dark lines are unbroken but for the
    // caption's gap in the top line, near its left end; the caption is painted in the gap.
    const QImage image = form.grab(QRect(frame->mapTo(&form, QPoint(0, 0)), frame->size())).toImage();
    const QRgb line = frame->palette().color(QPalette::Dark).rgb();
    const int right = border.right() - 1;
    const int bottom = border.bottom() - 1;
    using Runs = QList<QPair<int, int>>;
    QCOMPARE(runsAlong(image, QLine(border.left(), border.top(), right, border.top()), line),
             (Runs{{border.left(), caption.left() - 1}, {caption.right() + 1, right}}));
    QCOMPARE(runsAlong(image, QLine(border.left(), bottom, right, bottom), line), (Runs{{border.left(), right}}));
    QCOMPARE(runsAlong(image, QLine(border.left(), border.top(), border.left(), bottom), line),
             (Runs{{border.top(), bottom}}));
    QCOMPARE(runsAlong(image, QLine(right, border.top(), right, bottom), line), (Runs{{border.top(), bottom}}));
    QVERIFY(caption.left() > border.left() && caption.left() < caption.height());
    QVERIFY(hasInk(image, caption, frame->palette().color(QPalette::Window).rgb()));
}

void TestLook::textKeepsOffBorders_data()
{
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<bool>("about");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    const std::vector<std::tuple<bool, const char*, const char*>> texts{
        {false, "Text1", "5"},
        {false, "Text1", "9999"},
        {false, "Text4", "5"},
        {false, "ColorHa2", "FFFFFF"},
        {false, "ColorMo2", "0000000"},
        {false, "ColorMo2", "FFFFFF"},
        {false, "Label3", "－"},
        {false, "Label3", "計算中"},
        {false, "Label3", "100"},
        {false, "Label3", "保存中"},
        {false, "Label3", "完了"},
        {true, "Label1", " Kelvane\nfor Win9x"},
        {true, "Label2", "Version 0.60"},
        {true, "Label3", "Kelvane 開発チーム\n(c) Kelvane developers"},
    };
    for (qreal dpi : {96.0, 120.0, 144.0, 192.0}) {
        for (const auto& [about, name, text] : texts) {
            QTest::addRow("%s%s \"%s\" at %d dpi", about ? "About " : "", name, text, int(dpi))
                << dpi << about << QString(name) << QString::fromUtf8(text);
        }
    }
}

// No text touches its border: between the text's pixels and the border lies at least the text
// margin of the DPI beside the text, less the pixel by which a glyph may reach past its advance,
// and at least one pixel above and below.
void TestLook::textKeepsOffBorders()
{
    QFETCH(qreal, dpi);
    QFETCH(bool, about);
    QFETCH(QString, name);
    QFETCH(QString, text);
    const testsupport::CurrentDir dir;
    const std::unique_ptr<QWidget> window =
        about ? std::unique_ptr<QWidget>(new Help::About(dpi)) : std::make_unique<Form1>(dpi);
    auto* control = window->findChild<QWidget*>(name);
    QVERIFY(control);

    const QRect ink = inkOf(control, text);
    const QRect inside = insideBorder(*control);
    QVERIFY(!ink.isEmpty());
    const int side = std::max(1, forms::textMargin(dpi) - 1);
    QVERIFY2(inside.adjusted(side, 1, -side, -1).contains(ink),
             qPrintable(QStringLiteral("text at %1,%2 %3×%4 inside a border at %5,%6 %7×%8")
                            .arg(ink.x())
                            .arg(ink.y())
                            .arg(ink.width())
                            .arg(ink.height())
                            .arg(inside.x())
                            .arg(inside.y())
                            .arg(inside.width())
                            .arg(inside.height())));
    if (auto* box = qobject_cast<QLineEdit*>(control)) {
        // The box shows the text whole, not scrolled.
        const int middle = inside.center().y();
        QCOMPARE(box->cursorPositionAt(QPoint(inside.left(), middle)), 0);
        QCOMPARE(box->cursorPositionAt(QPoint(inside.right(), middle)), int(text.size()));
    }
}

void TestLook::captionsFit_data()
{
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<QString>("family");
    QTest::addColumn<qreal>("points");
    for (qreal dpi : {96.0, 120.0, 144.0, 192.0}) {
        for (const auto& [family, points] :
             {std::pair{"DejaVu Sans", 10.0}, std::pair{"Noto Sans CJK JP", 10.0}, std::pair{"IPAPGothic", 9.0}}) {
            QTest::addRow("%d dpi, desktop font %s %g pt", int(dpi), family, points)
                << dpi << QString(family) << points;
        }
    }
}

// The desktop's font is the application font, in points, so that at each DPI it has the pixel
// size a desktop of that scale gives it.
void TestLook::captionsFit()
{
    QFETCH(qreal, dpi);
    QFETCH(QString, family);
    QFETCH(qreal, points);
    QFont desktop(family);
    desktop.setPointSizeF(points);
    QCOMPARE(QFontInfo(desktop).family(), family);
    QApplication::setFont(desktop);

    const testsupport::CurrentDir dir;
    Form1 form(dpi);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    std::vector<Fit> formFits = captionFits(form, dpi);
    QCOMPARE(controlNames(formFits), (QStringList{"Check1", "Command1", "Frame1", "Frame2", "Label1", "Label3",
                                                  "Label4", "Label5", "Label7", "Option1", "Option2", "menu bar"}));
    auto* status = form.findChild<QLabel*>(QStringLiteral("Label3"));
    for (const char* caption : {"計算中", "100", "保存中", "完了"}) {
        status->setText(QString::fromUtf8(caption));
        formFits.push_back(labelFit(*status, dpi));
    }
    // The bar's own layout shows every title, none in its overflow menu.
    for (QAction* title : form.menuBar()->actions()) {
        const QRect shown = form.menuBar()->actionGeometry(title);
        QVERIFY2(!shown.isEmpty() && form.menuBar()->rect().contains(shown), qPrintable(title->text()));
    }

    const Help::About about(dpi);
    const std::vector<Fit> aboutFits = captionFits(about, dpi);
    QCOMPARE(controlNames(aboutFits),
             (QStringList{"Command1", "Label1", "Label2", "Label3", "Label4", "Label7", "Label8"}));

    const QStringList found = misfits(formFits) + misfits(aboutFits);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
}

QTEST_MAIN(TestLook)
#include "test_look.moc"
