// What the window does with the user's actions that arrive while a calculation or a Save As lets
// events through, or while it lets none through: options and the size during the walk, a second
// start, a close at every moment, and a start asked for during Save As. The actions are posted or
// queued, so they arrive through the program's own event processing, as the user's would.

#include "tests/support/Faults.h"
#include "tests/support/FormFixture.h"
#include "tests/support/ReferenceSquare.h"

#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <map>
#include <qpa/qwindowsysteminterface.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Large enough that every whole percentage gets its own caption.
constexpr int N = 301;

const QByteArray& csv(int n)
{
    static std::map<int, QByteArray> squares;
    auto [it, added] = squares.try_emplace(n);
    if (added)
        it->second = reference::csv(reference::walk(n));
    return it->second;
}

QStringList everyPercentage()
{
    QStringList captions;
    for (int p = 0; p <= 100; ++p)
        captions << QString::number(p);
    return captions;
}

// The window system's request to close the window, queued as a click on the close box or Alt+F4
// queues it: delivered only where the program next lets events through.
void queueCloseRequest(QWidget* window)
{
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(window->windowHandle());
}

// Queues the close request as soon as the writer has its new file open in the folder: from then
// on the writer lets no events through, so the request waits in the queue, as a real one does.
class CloseWhileWriting {
public:
    CloseWhileWriting(QWidget* window, const QString& folder)
        : watcher_([this, window, prefix = folder + u'/'] {
              while (!stop_) {
                  for (const QString& open : faults::openFiles()) {
                      if (open.startsWith(prefix) && open.endsWith(u" (deleted)")) {
                          queueCloseRequest(window);
                          queued_ = true;
                          return;
                      }
                  }
                  std::this_thread::sleep_for(std::chrono::microseconds(100));
              }
          })
    {
    }
    ~CloseWhileWriting()
    {
        stop_ = true;
        watcher_.join();
    }
    CloseWhileWriting(const CloseWhileWriting&) = delete;
    CloseWhileWriting& operator=(const CloseWhileWriting&) = delete;

    bool queued() const { return queued_; }

private:
    std::atomic<bool> stop_ = false;
    std::atomic<bool> queued_ = false;
    std::thread watcher_;
};

// While the completion box is up the window beneath it is blocked, and the requests still waiting
// reach it then: the seam answers at once, so the box is stood in for by a modal dialog that lets
// the waiting events through.
void standInForTheCompletionBox(const Message& message)
{
    if (message != expected::Completion)
        return;
    QDialog box;
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    QCoreApplication::processEvents();
    box.close();
}

}  // namespace

class TestReentry : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { CLOSE_ALL_AND_VERIFY_NONE_LEFT(); }

    void optionsSizeAndSwatchesDuringTheWalk();
    void secondStartIsImpossible();
    void closeIsHeldUntilTheEnd_data();
    void closeIsHeldUntilTheEnd();
    void closeTogetherWithSaveAs_data();
    void closeTogetherWithSaveAs();
    void startDuringSaveAsWaits();
};

void TestReentry::optionsSizeAndSwatchesDuringTheWalk()
{
    FormFixture f;
    f.ctl().Check1->setValue(1);
    forms::DialogSeam::reset();
    QStringList whileWalking;
    const auto during = [&](const QString& caption, std::function<void()> action) {
        f.atCaption(caption, [&, caption, action] {
            if (f.form->keisan().walking())
                whileWalking << caption;
            action();
        });
    };
    QByteArray afterOption;
    QByteArray afterCheck;
    during(u"20"_s, [&] {
        QTest::mouseClick(f.ctl().Option1, Qt::LeftButton);
        afterOption = testsupport::readFile(f.settingsPath());
    });
    during(u"40"_s, [&] {
        QTest::mouseClick(f.ctl().Check1, Qt::LeftButton);
        afterCheck = testsupport::readFile(f.settingsPath());
    });
    during(u"60"_s, [&] {
        forms::DialogSeam::queueColor(0x0000FFu);
        forms::DialogSeam::queueColor(0x00FF00u);
        QTest::mouseClick(f.ctl().ColorMo, Qt::LeftButton);
        QTest::mouseClick(f.ctl().ColorHa, Qt::LeftButton);
    });
    during(u"80"_s, [&] { f.ctl().Text1->setText(u"7"_s); });
    f.start(QString::number(N), f.path(u"walk.csv"_s));

    QCOMPARE(whileWalking, (QStringList{"20", "40", "60", "80"}));
    // Each option change was saved at once, while the walk still ran.
    QCOMPARE(afterOption, QByteArray("0000000\r\nFFFFFF\r\nTrue\r\n 1 \r\n"));
    QCOMPARE(afterCheck, QByteArray("0000000\r\nFFFFFF\r\nTrue\r\n 0 \r\n"));
    QVERIFY(f.ctl().Option1->isChecked());
    QCOMPARE(f.ctl().Check1->value(), 0);
    // The progress display was taken at the start and stays on for this calculation.
    QCOMPARE(f.captions, (QStringList{"計算中"} + everyPercentage() + QStringList{"保存中", "完了"}));
    // The swatches asked for no colour: the save dialog is the only dialog.
    QCOMPARE(forms::DialogSeam::dialogs().size(), std::size_t(1));
    QCOMPARE(f.ctl().ColorMo->backColor(), 0x000000u);
    QCOMPARE(f.ctl().ColorHa->backColor(), 0xFFFFFFu);
    QCOMPARE(testsupport::readFile(f.settingsPath()), QByteArray("0000000\r\nFFFFFF\r\nTrue\r\n 0 \r\n"));
    // The size typed meanwhile changes neither the square written nor the one Save As offers.
    QCOMPARE(testsupport::readFile(f.path(u"walk.csv"_s)), csv(N));
    QCOMPARE(f.form->keisan().HoujinSize, std::int16_t(N));
    QCOMPARE(forms::DialogSeam::messages(), Messages{expected::Completion});

    // The next calculation takes the progress display as it is now: off.
    f.captions.clear();
    f.start(u"3"_s, f.path(u"next.csv"_s));
    QCOMPARE(f.captions, (QStringList{"－", "計算中", "保存中", "完了"}));
}

void TestReentry::secondStartIsImpossible()
{
    FormFixture f;
    f.ctl().Check1->setValue(1);
    forms::DialogSeam::reset();
    bool walking = false;
    bool startEnabled = true;
    f.atCaption(u"50"_s, [&] {
        walking = f.form->keisan().walking();
        auto* command1 = f.child<QPushButton>("Command1");
        startEnabled = command1->isEnabled();
        forms::DialogSeam::queueSave(f.path(u"second.csv"_s));
        QTest::mouseClick(command1, Qt::LeftButton);
        QTest::keyClick(command1, Qt::Key_Space);
    });
    f.start(QString::number(N), f.path(u"first.csv"_s));
    QVERIFY(walking);
    QVERIFY(!startEnabled);
    QCOMPARE(forms::DialogSeam::dialogs().size(), std::size_t(1));
    QCOMPARE(forms::DialogSeam::messages(), Messages{expected::Completion});
    QVERIFY(!QFile::exists(f.path(u"second.csv"_s)));
    QCOMPARE(testsupport::readFile(f.path(u"first.csv"_s)), csv(N));
    QVERIFY(f.child("Command1")->isEnabled());
}

void TestReentry::closeIsHeldUntilTheEnd_data()
{
    QTest::addColumn<bool>("viaSaveAs");
    QTest::addColumn<QString>("when");  // a caption, or empty: while the writer writes
    QTest::addColumn<bool>("fromMenu");  // File > 終了, or else the window system's request
    for (const bool viaSaveAs : {false, true}) {
        const char* command = viaSaveAs ? "save as" : "start";
        if (!viaSaveAs) {
            QTest::addRow("%s, during the walk, close box", command) << viaSaveAs << u"40"_s << false;
            QTest::addRow("%s, during the walk, File > 終了", command) << viaSaveAs << u"40"_s << true;
        }
        QTest::addRow("%s, in the writer's pause, close box", command) << viaSaveAs << u"保存中"_s << false;
        QTest::addRow("%s, in the writer's pause, File > 終了", command) << viaSaveAs << u"保存中"_s << true;
        QTest::addRow("%s, while the writer writes, close box", command) << viaSaveAs << QString() << false;
    }
}

// The window stays up until the completion message, the file is whole, and then the program ends.
void TestReentry::closeIsHeldUntilTheEnd()
{
    QFETCH(bool, viaSaveAs);
    QFETCH(QString, when);
    QFETCH(bool, fromMenu);
    constexpr int n = 1001;
    FormFixture f;
    f.ctl().Check1->setValue(1);
    if (viaSaveAs)
        f.start(QString::number(n), f.path(u"first.csv"_s));
    forms::DialogSeam::reset();
    bool visibleAtEveryMessage = true;
    forms::DialogSeam::setMessageHook([&](const Message& message) {
        visibleAtEveryMessage &= f.form->isVisible();
        standInForTheCompletionBox(message);
    });
    if (!when.isEmpty()) {
        f.atCaption(when, [&] {
            if (fromMenu)
                f.child<QAction>("M_F_E")->trigger();
            else
                queueCloseRequest(f.form.get());
        });
    }
    std::optional<CloseWhileWriting> closing;
    if (when.isEmpty())
        closing.emplace(f.form.get(), f.dir.path());

    const QString path = f.path(u"square.csv"_s);
    if (viaSaveAs)
        f.saveAs(path);
    else
        f.start(QString::number(n), path);

    if (closing)
        QVERIFY2(closing->queued(), "the writer was never seen writing");
    QVERIFY(visibleAtEveryMessage);
    QVERIFY(!anyWindowVisible());
    QCOMPARE(testsupport::readFile(path), csv(n));
    const Messages shown = viaSaveAs ? Messages{expected::confirmation(n), expected::Completion}
                                     : Messages{expected::Completion};
    QCOMPARE(forms::DialogSeam::messages(), shown);
}

void TestReentry::closeTogetherWithSaveAs_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<bool>("saveAsWrites");
    // During the walk, Save As has nothing whole to write; in the writer's pause after it, the
    // new square is whole.
    QTest::newRow("during the walk") << "40" << false;
    QTest::newRow("while the writer lets events through") << "保存中" << true;
}

void TestReentry::closeTogetherWithSaveAs()
{
    QFETCH(QString, when);
    QFETCH(bool, saveAsWrites);
    FormFixture f;
    f.start(u"3"_s, f.path(u"earlier.csv"_s));
    f.ctl().Check1->setValue(1);
    forms::DialogSeam::reset();
    bool visibleAtEveryMessage = true;
    forms::DialogSeam::setMessageHook([&](const Message&) { visibleAtEveryMessage &= f.form->isVisible(); });
    bool ran = false;
    f.atCaption(when, [&] {
        ran = true;
        forms::DialogSeam::queueAnswer(forms::MsgBoxResult::Yes);
        forms::DialogSeam::queueSave(f.path(u"nested.csv"_s));
        f.form->close();
        f.form->M_F_A_Click();  // straight to the command: the menu item is held back during the walk
    });
    f.start(QString::number(N), f.path(u"outer.csv"_s));

    QVERIFY(ran);
    QVERIFY(visibleAtEveryMessage);
    QVERIFY(!f.form->isVisible());
    QCOMPARE(testsupport::readFile(f.path(u"outer.csv"_s)), csv(N));
    if (saveAsWrites) {
        QCOMPARE(forms::DialogSeam::messages(),
                 (Messages{expected::confirmation(N), expected::Completion, expected::Completion}));
        QCOMPARE(testsupport::readFile(f.path(u"nested.csv"_s)), csv(N));
    } else {
        QCOMPARE(forms::DialogSeam::messages(), Messages{expected::Completion});
        QVERIFY(!QFile::exists(f.path(u"nested.csv"_s)));
    }
}

// 計算開始 clicked while Save As lets events through is held back: the confirmed square is
// written whole, and no second calculation nests inside it.
void TestReentry::startDuringSaveAsWaits()
{
    FormFixture f;
    f.start(u"9"_s, f.path(u"first.csv"_s));
    f.ctl().Text1->setText(u"5"_s);
    forms::DialogSeam::reset();
    bool startEnabled = true;
    f.atCaption(u"保存中"_s, [&] {
        auto* command1 = f.child<QPushButton>("Command1");
        startEnabled = command1->isEnabled();
        forms::DialogSeam::queueSave(f.path(u"nested.csv"_s));
        QTest::mouseClick(command1, Qt::LeftButton);
    });
    f.saveAs(f.path(u"confirmed.csv"_s));

    QVERIFY(!startEnabled);
    QCOMPARE(testsupport::readFile(f.path(u"confirmed.csv"_s)), csv(9));
    QCOMPARE(forms::DialogSeam::messages(), (Messages{expected::confirmation(9), expected::Completion}));
    QCOMPARE(forms::DialogSeam::dialogs().size(), std::size_t(1));
    QVERIFY(!QFile::exists(f.path(u"nested.csv"_s)));
    QVERIFY(f.child("Command1")->isEnabled());
    QCOMPARE(f.form->keisan().HoujinSize, std::int16_t(9));
}

QTEST_MAIN(TestReentry)
#include "test_reentry.moc"
