// Usage help and the About window: the document, the window's design, its links and how it closes.

#include "help/About.h"
#include "help/Help.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Windows.h"
#include "forms/DialogSeam.h"
#include "forms/Twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QUrl>
#include <QWindow>
#include <memory>

namespace DialogSeam = forms::DialogSeam;
using testsupport::CurrentDir;

// Stands in for the browser, the mail program and the file opener: it only records what it is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // In the order they were opened. init() clears the list, so each case sees only its own
    // requests.
    QList<QUrl> urls;

public slots:
    // QDesktopServices calls this by the name given to setUrlHandler, so it must stay a slot
    // taking a QUrl. After a rename the code would still compile, but nothing would be recorded.
    void open(const QUrl& url) { urls.append(url); }
};

// The cases drive the menu commands and the About window, and read what was opened from recorder_.
// Each one relies on cleanup() having closed the windows of the case before it, since openAbout()
// accepts exactly one About window.
class TestHelp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void usageOpensDocumentInCurrentFolder_data();
    void usageOpensDocumentInCurrentFolder();
    void secondRequestBringsTheSameWindowToFront();
    void windowHasNoOwnerAndNoControlBox();
    void controlsFollowTheDesign_data();
    void controlsFollowTheDesign();
    void linksLookLikeLinks_data();
    void linksLookLikeLinks();
    void clickHoldsTheFocus();
    void linkClickOpensExactText_data();
    void linkClickOpensExactText();
    void clickClosesAndNextRequestLoadsNewWindow_data();
    void clickClosesAndNextRequestLoadsNewWindow();
    void otherCloseRequestsAreRefused_data();
    void otherCloseRequestsAreRefused();

private:
    UrlRecorder recorder_;
};

namespace {

// Hidden windows are found too, so the result tells which About windows exist and not just which
// are on screen.
QList<Help::About*> aboutWindows()
{
    QList<Help::About*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* about = qobject_cast<Help::About*>(widget))
            found.append(about);
    }
    return found;
}

// Opens About through the menu command and waits until it is the active window.
Help::About* openAbout()
{
    Help::M_H_A_Click();
    const QList<Help::About*> windows = aboutWindows();
    // None or several both count as a failure. The caller gets null and has to check it before
    // using the window, as the cases do with QVERIFY.
    if (windows.size() != 1)
        return nullptr;
    Help::About* about = windows.first();
    if (!QTest::qWaitForWindowActive(about))
        return nullptr;
    return about;
}

// Expected sizes are worked out from the DPI of the window's own screen, so the cases do not
// depend on one display setting.
qreal dpiOf(const QWidget* window)
{
    return window->screen()->logicalDotsPerInch();
}

bool hasPixel(QWidget* widget, QRgb colour)
{
    // Draws the widget into an image, in a format where each pixel is a plain 32-bit RGB value.
    // The top byte is masked off below because it carries no colour. The match is exact, so a
    // pixel blended by antialiasing does not count.
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                return true;
        }
    }
    return false;
}

// The first name is the one the labels must ask for. The font system may answer with any of the
// three, and controlsFollowTheDesign accepts each of them as the font shown.
const QStringList JapaneseGothic{QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                                 QStringLiteral("Ume P Gothic")};

}  // namespace

void TestHelp::initTestCase()
{
    // Turned on once for the whole run; init() only empties the records between cases.
    DialogSeam::activate();
    // Usage help opens a file URL, and the links open mailto and https ones. With these handlers
    // set, no browser or mail program starts during the tests.
    for (const char* scheme : {"file", "mailto", "https", "http"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &recorder_, "open");
}

void TestHelp::cleanupTestCase()
{
    // The handlers refer to recorder_, so they are taken back while it still exists.
    for (const char* scheme : {"file", "mailto", "https", "http"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

void TestHelp::init()
{
    recorder_.urls.clear();
    DialogSeam::reset();
}

void TestHelp::cleanup()
{
    CLOSE_ALL_AND_VERIFY_NONE_LEFT();
}

void TestHelp::usageOpensDocumentInCurrentFolder_data()
{
    QTest::addColumn<bool>("present");
    QTest::newRow("document present") << true;
    QTest::newRow("document missing") << false;
}

void TestHelp::usageOpensDocumentInCurrentFolder()
{
    QFETCH(bool, present);
    CurrentDir folder;
    if (present)
        testsupport::writeFile(folder.filePath(QStringLiteral("klv.htm")), "<html></html>\r\n");

    // The command is the same for both rows: it opens the URL without a message even when the
    // document is not there.
    Help::M_H_M_Click();

    // The temporary folder may be reached through a link, while the current folder is reported
    // with links resolved. The canonical path makes the two comparable.
    const QUrl expected = QUrl::fromLocalFile(QDir(folder.path()).canonicalPath() + QStringLiteral("/klv.htm"));
    QCOMPARE(recorder_.urls, QList<QUrl>{expected});
    QVERIFY(DialogSeam::messages().empty());
    // Usage help belongs to the outside program, so none of this program's own windows may be
    // showing afterwards.
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY2(!widget->isVisible(), qPrintable(widget->objectName()));
}

void TestHelp::secondRequestBringsTheSameWindowToFront()
{
    Help::About* about = openAbout();
    QVERIFY(about);

    // Another window takes the activation first. Without it About would still be active, and the
    // second request could pass without doing anything.
    QWidget other;
    other.setObjectName(QStringLiteral("other"));
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(!about->isActiveWindow());

    Help::M_H_A_Click();

    // Comparing the pointer as well as the count shows that the request used the existing window
    // and did not replace it.
    QCOMPARE(aboutWindows(), QList<Help::About*>{about});
    QVERIFY(about->isVisible());
    // Activation is granted by the window system some time after the request, so this is tried
    // until it holds.
    QTRY_VERIFY(about->isActiveWindow());
}

void TestHelp::windowHasNoOwnerAndNoControlBox()
{
    Help::About* about = openAbout();
    QVERIFY(about);

    QCOMPARE(about->windowTitle(), QStringLiteral("About K.L.V."));
    QCOMPARE(about->parentWidget(), nullptr);
    QCOMPARE(about->windowModality(), Qt::NonModal);
    // A title bar and nothing on it: no system menu, no minimise, maximise or close button.
    QCOMPARE(about->windowFlags(), Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    // Sizable border: nothing fixes the size.
    QCOMPARE(about->minimumSize(), QSize(0, 0));
    // Zero and QWIDGETSIZE_MAX are Qt's own defaults, meaning no limit was set in either
    // direction.
    QCOMPARE(about->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

    const qreal dpi = dpiOf(about);
    // At 96 DPI this is 223 by 304 pixels: 3345 / 15 and 4560 / 15.
    QCOMPARE(about->size(), QSize(forms::twipsToPixels(3345, dpi), forms::twipsToPixels(4560, dpi)));
}

void TestHelp::controlsFollowTheDesign_data()
{
    QTest::addColumn<QString>("name");
    // Position and size as in the design, in twips. They become pixels only in the test, where the
    // window's DPI is known.
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("pointSize");  // 0: the window's font
    QTest::addColumn<bool>("bordered");
    QTest::addColumn<int>("alignment");

    // Typed constants, because QTest requires each value's type to match its column: a bare 0
    // would be an int in a qreal column, and Qt::AlignLeft an enum in an int one.
    const qreal windowFont = 0;
    const int left = Qt::AlignLeft;
    QTest::newRow("Label1") << "Label1" << QRect(345, 240, 2655, 495) << " Kelvane\nfor Win9x" << 11.25 << true
                            << left;
    QTest::newRow("Label2") << "Label2" << QRect(825, 960, 1695, 375) << "Version 0.60" << 11.25 << true
                            << int(Qt::AlignHCenter);
    QTest::newRow("Label3") << "Label3" << QRect(105, 1680, 3135, 615) << Help::AboutText::Credit.toString()
                            << 11.25 << true << left;
    QTest::newRow("Label4") << "Label4" << QRect(465, 2520, 735, 255) << "E-Mail:" << windowFont << false << left;
    QTest::newRow("Label7") << "Label7" << QRect(1185, 2520, 1455, 255) << Help::AboutText::EMail.toString()
                            << 9.0 << false << left;
    QTest::newRow("Label8") << "Label8" << QRect(105, 2880, 3135, 255) << Help::AboutText::WebPage.toString()
                            << 9.0 << false << left;
    // The last two values are only fillers here, since the test returns after the caption when the
    // control is a button.
    QTest::newRow("Command1") << "Command1" << QRect(480, 3960, 2175, 375) << "Click" << windowFont << false << 0;
}

void TestHelp::controlsFollowTheDesign()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    QFETCH(QString, text);
    QFETCH(qreal, pointSize);
    QFETCH(bool, bordered);
    QFETCH(int, alignment);

    Help::About* about = openAbout();
    QVERIFY(about);
    auto* control = about->findChild<QWidget*>(name);
    QVERIFY(control);

    // Label1, for example, is at (23, 16) and 177 by 33 pixels at 96 DPI, each value being its
    // twips divided by 15.
    const QRect expected = forms::twipsRect(twips.x(), twips.y(), twips.width(), twips.height(), dpiOf(about));
    QCOMPARE(control->geometry(), expected);

    // Other sizes are converted with 72 points to the inch: at 96 DPI, 11.25 points give 15 pixels
    // and 9 points give 12.
    if (pointSize == 0) {
        QCOMPARE(control->font(), about->font());
    } else {
        // Sized in pixels for the window's DPI, as the design platform realises a point size.
        QCOMPARE(control->font().pixelSize(), int(std::lround(pointSize * dpiOf(about) / 72)));
        QCOMPARE(control->font().weight(), QFont::Normal);
        QCOMPARE(control->font().families().value(0), JapaneseGothic.first());
        // The family asked for and the one found can differ. QFontInfo reports the font really
        // used, so a fallback to some unrelated font fails here even though the request was right.
        const QString shown = QFontInfo(control->font()).family();
        QVERIFY2(JapaneseGothic.contains(shown), qPrintable(shown));
    }

    if (auto* button = qobject_cast<QPushButton*>(control)) {
        QCOMPARE(button->text(), text);
        return;
    }
    auto* label = qobject_cast<QLabel*>(control);
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // Nothing is clipped: the text fits across, and only the last line's descent may reach the border.
    const QSize needed = label->sizeHint();
    QVERIFY2(needed.width() <= label->width(), qPrintable(QString::number(needed.width())));
    QVERIFY2(needed.height() - QFontMetrics(label->font()).descent() <= label->height(),
             qPrintable(QString::number(needed.height())));
    // Only the horizontal part is compared; the table says nothing about vertical alignment.
    QCOMPARE(int(label->alignment() & Qt::AlignHorizontal_Mask), alignment);
    if (bordered) {
        QCOMPARE(label->frameShape(), QFrame::Box);
        QCOMPARE(label->frameShadow(), QFrame::Plain);
        QCOMPARE(label->lineWidth(), 1);
    } else {
        QCOMPARE(label->frameShape(), QFrame::NoFrame);
    }
}

void TestHelp::linksLookLikeLinks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("link");
    QTest::newRow("Label7 e-mail") << "Label7" << true;
    QTest::newRow("Label8 web page") << "Label8" << true;
    // A plain caption as the counterexample. It shows that the checks tell links from other labels
    // and do not hold for every label in the window.
    QTest::newRow("Label4 caption") << "Label4" << false;
}

void TestHelp::linksLookLikeLinks()
{
    QFETCH(QString, name);
    QFETCH(bool, link);
    Help::About* about = openAbout();
    QVERIFY(about);
    auto* label = about->findChild<QLabel*>(name);
    QVERIFY(label);

    const QRgb blue = qRgb(0, 0, 255);
    QCOMPARE(label->font().underline(), link);
    // The comparison with link works both ways: a link must be blue, and a caption must not be.
    QCOMPARE(label->palette().color(QPalette::WindowText).rgb() == blue, link);
    // The underline is drawn in the text colour, so a link shows pixels of pure blue.
    QCOMPARE(hasPixel(label, blue), link);
    QCOMPARE(label->cursor().shape(), link ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TestHelp::clickHoldsTheFocus()
{
    Help::About* about = openAbout();
    QVERIFY(about);
    auto* button = about->findChild<QPushButton*>(QStringLiteral("Command1"));
    QVERIFY(button);

    // Focus arrives with the window's activation and may come slightly later, so it is waited for.
    QTRY_COMPARE(QApplication::focusWidget(), button);
    // The search goes through all levels of children, so a control nested inside another is
    // checked as well.
    for (QWidget* child : about->findChildren<QWidget*>()) {
        if (child != button)
            QVERIFY2(child->focusPolicy() == Qt::NoFocus, qPrintable(child->objectName()));
    }
    // Tab has nowhere else to go.
    QTest::keyClick(about, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button);
}

void TestHelp::linkClickOpensExactText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");  // empty: the label's design text
    QTest::addColumn<QString>("expected");

    QTest::newRow("e-mail as designed") << "Label7" << QString() << "mailto:klv@example.org";
    // The changed rows show that the address is built from the label's text at the time of the
    // click. Characters such as + and _ must come through as they are.
    QTest::newRow("e-mail as changed") << "Label7" << "a.b+c_d@example.org" << "mailto:a.b+c_d@example.org";
    QTest::newRow("web page as designed") << "Label8" << QString() << "https://kelvane.example.org/";
    QTest::newRow("web page as changed") << "Label8" << "https://example.org/a/b.htm?x=1&y=2#top"
                                         << "https://example.org/a/b.htm?x=1&y=2#top";
}

void TestHelp::linkClickOpensExactText()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    Help::About* about = openAbout();
    QVERIFY(about);
    auto* label = about->findChild<QLabel*>(name);
    QVERIFY(label);
    if (!text.isEmpty())
        label->setText(text);

    QTest::mouseClick(label, Qt::LeftButton);

    QCOMPARE(recorder_.urls.size(), 1);
    // Compared in fully encoded form, so that the query and the fragment are checked exactly as
    // they would be handed on and not in a form tidied for display.
    QCOMPARE(recorder_.urls.first().toString(QUrl::FullyEncoded), expected);
    QVERIFY(DialogSeam::messages().empty());
    // Following a link leaves the window open; only its button closes it.
    QCOMPARE(aboutWindows(), QList<Help::About*>{about});
}

void TestHelp::clickClosesAndNextRequestLoadsNewWindow_data()
{
    QTest::addColumn<int>("key");  // 0: a mouse click
    QTest::newRow("mouse") << 0;
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Enter") << int(Qt::Key_Return);
}

void TestHelp::clickClosesAndNextRequestLoadsNewWindow()
{
    QFETCH(int, key);
    // A QPointer becomes null when its object is destroyed. That tells a window that is really
    // gone from one that is merely hidden.
    QPointer<Help::About> first = openAbout();
    QVERIFY(first);
    auto* button = first->findChild<QPushButton*>(QStringLiteral("Command1"));
    QVERIFY(button);
    // Marks the first window, so that the comparison at the end can tell a fresh one from the same
    // one shown again.
    first->findChild<QLabel*>(QStringLiteral("Label7"))->setText(QStringLiteral("changed@example.org"));

    if (key == 0) {
        QTest::mouseClick(button, Qt::LeftButton);
    } else {
        // Space and Enter press the button only through the focus, so the key is sent once the
        // button has it.
        QTRY_COMPARE(QApplication::focusWidget(), button);
        QTest::keyClick(button, Qt::Key(key));
    }
    // The window is not necessarily deleted within the click itself, so the event loop is given
    // time to do it.
    QTRY_VERIFY(first.isNull());
    QVERIFY(aboutWindows().isEmpty());

    Help::About* second = openAbout();
    QVERIFY(second);
    QVERIFY(second->isVisible());
    // A new window from its design, not the old one shown again.
    QCOMPARE(second->findChild<QLabel*>(QStringLiteral("Label7"))->text(), Help::AboutText::EMail.toString());
}

void TestHelp::otherCloseRequestsAreRefused_data()
{
    QTest::addColumn<bool>("fromWindowSystem");
    QTest::newRow("window system close (Alt+F4)") << true;
    QTest::newRow("Escape") << false;
}

void TestHelp::otherCloseRequestsAreRefused()
{
    QFETCH(bool, fromWindowSystem);
    // Guarded, so that if the window were deleted after all, the checks below would fail cleanly
    // and not use a dangling pointer.
    QPointer<Help::About> about = openAbout();
    QVERIFY(about);

    if (fromWindowSystem) {
        // The window system's close request reaches the native window first, as from a close box.
        QCloseEvent request;
        // sendEvent delivers at once, so the next line already sees whether the window accepted
        // the request.
        QCoreApplication::sendEvent(about->windowHandle(), &request);
        QVERIFY(!request.isAccepted());
    } else {
        QTest::keyClick(about, Qt::Key_Escape);
    }
    // Lets posted events and deferred deletions run first. A window that closes a moment late
    // would otherwise still pass the checks.
    QTest::qWait(0);

    QVERIFY(about);
    QVERIFY(about->isVisible());
    QCOMPARE(aboutWindows().size(), 1);
}

QTEST_MAIN(TestHelp)
#include "test_help.moc"
