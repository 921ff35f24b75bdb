// What the window does with the user's actions that arrive while the walk lets events through,
// with the grid half built. The actions are posted, so they arrive through the walk's own event
// processing, as the user's clicks would.

#include "tests/support/ReferenceSquare.h"
#include "tests/ui/FormFixture.h"

#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <map>

namespace {

// Large enough that every whole percentage gets its own caption.
constexpr int N = 301;

Message confirmation(int n)
{
    return {QStringLiteral("%1×%1の魔法陣を保存しますか？").arg(n), 4, QStringLiteral("保存確認")};
}

const QByteArray& square301()
{
    static const QByteArray bytes = reference::csv(reference::walk(N));
    return bytes;
}

// Runs each action, posted, when the status first shows its caption; notes whether the walk was
// still going on when it ran.
class AtCaption {
public:
    AtCaption(FormFixture& f, std::map<QString, std::function<void()>> actions) : f_(f), actions_(std::move(actions))
    {
        const auto post = [this](const QString& c) {
            const auto it = actions_.find(c);
            if (it == actions_.end())
                return;
            QTimer::singleShot(0, f_.form.get(), [this, action = it->second, c] {
                ran_ << c;
                if (f_.form->keisan().walking())
                    whileWalking_ << c;
                action();
            });
            actions_.erase(it);
        };
        connection_ = QObject::connect(f.ctl().Label3, &forms::StatusLabel::captionChanged, post);
    }
    ~AtCaption() { QObject::disconnect(connection_); }
    AtCaption(const AtCaption&) = delete;
    AtCaption& operator=(const AtCaption&) = delete;

    QStringList ran() const { return ran_; }
    QStringList whileWalking() const { return whileWalking_; }

private:
    FormFixture& f_;
    std::map<QString, std::function<void()>> actions_;
    QMetaObject::Connection connection_;
    QStringList ran_;
    QStringList whileWalking_;
};

QStringList everyPercentage()
{
    QStringList captions;
    for (int p = 0; p <= 100; ++p)
        captions << QString::number(p);
    return captions;
}

}  // namespace

class TestReentry : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { forms::DialogSeam::activate(); }
    void cleanup() { closeAllWindows(); }

    void optionsSizeAndSwatchesDuringTheWalk();
    void secondStartIsImpossible();
    void closeTogetherWithSaveAs_data();
    void closeTogetherWithSaveAs();
};

void TestReentry::optionsSizeAndSwatchesDuringTheWalk()
{
    FormFixture f;
    f.ctl().Check1->setValue(1);
    forms::DialogSeam::reset();
    const QString ini = f.path(QStringLiteral("set.ini"));
    QByteArray afterOption;
    QByteArray afterCheck;
    const AtCaption at(f, {
        {QStringLiteral("20"), [&] {
             QTest::mouseClick(f.ctl().Option1, Qt::LeftButton);
             afterOption = testsupport::readFile(ini);
         }},
        {QStringLiteral("40"), [&] {
             QTest::mouseClick(f.ctl().Check1, Qt::LeftButton);
             afterCheck = testsupport::readFile(ini);
         }},
        {QStringLiteral("60"), [&] {
             forms::DialogSeam::queueColor(0x0000FFu);
             forms::DialogSeam::queueColor(0x00FF00u);
             QTest::mouseClick(f.ctl().ColorMo, Qt::LeftButton);
             QTest::mouseClick(f.ctl().ColorHa, Qt::LeftButton);
         }},
        {QStringLiteral("80"), [&] { f.ctl().Text1->setText(QStringLiteral("7")); }},
    });
    f.start(QString::number(N), f.path(QStringLiteral("walk.csv")));

    QCOMPARE(at.whileWalking(), (QStringList{"20", "40", "60", "80"}));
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
    QCOMPARE(testsupport::readFile(ini), QByteArray("0000000\r\nFFFFFF\r\nTrue\r\n 0 \r\n"));
    // The size typed meanwhile changes neither the square written nor the one Save As offers.
    QCOMPARE(testsupport::readFile(f.path(QStringLiteral("walk.csv"))), square301());
    QCOMPARE(f.form->keisan().HoujinSize, std::int16_t(N));
    QCOMPARE(forms::DialogSeam::messages(), Messages{CompletionMessage});

    // The next calculation takes the progress display as it is now: off.
    f.captions.clear();
    f.start(QStringLiteral("3"), f.path(QStringLiteral("next.csv")));
    QCOMPARE(f.captions, (QStringList{"－", "計算中", "保存中", "完了"}));
}

void TestReentry::secondStartIsImpossible()
{
    FormFixture f;
    f.ctl().Check1->setValue(1);
    forms::DialogSeam::reset();
    bool startEnabled = true;
    const AtCaption at(f, {{QStringLiteral("50"), [&] {
                                auto* command1 = f.child<QPushButton>("Command1");
                                startEnabled = command1->isEnabled();
                                forms::DialogSeam::queueSave(f.path(QStringLiteral("second.csv")));
                                QTest::mouseClick(command1, Qt::LeftButton);
                                QTest::keyClick(command1, Qt::Key_Space);
                            }}});
    f.start(QString::number(N), f.path(QStringLiteral("first.csv")));
    QCOMPARE(at.whileWalking(), QStringList{"50"});
    QVERIFY(!startEnabled);
    QCOMPARE(forms::DialogSeam::dialogs().size(), std::size_t(1));
    QCOMPARE(forms::DialogSeam::messages(), Messages{CompletionMessage});
    QVERIFY(!QFile::exists(f.path(QStringLiteral("second.csv"))));
    QCOMPARE(testsupport::readFile(f.path(QStringLiteral("first.csv"))), square301());
    QVERIFY(f.child("Command1")->isEnabled());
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
    f.start(QStringLiteral("3"), f.path(QStringLiteral("earlier.csv")));
    f.ctl().Check1->setValue(1);
    forms::DialogSeam::reset();
    bool visibleAtEveryMessage = true;
    forms::DialogSeam::setMessageHook([&](const Message&) { visibleAtEveryMessage &= f.form->isVisible(); });
    const AtCaption at(f, {{when, [&] {
                                forms::DialogSeam::queueAnswer(6);
                                forms::DialogSeam::queueSave(f.path(QStringLiteral("nested.csv")));
                                f.form->close();
                                f.form->M_F_A_Click();
                            }}});
    f.start(QString::number(N), f.path(QStringLiteral("outer.csv")));

    QCOMPARE(at.ran(), QStringList{when});
    QVERIFY(visibleAtEveryMessage);
    QVERIFY(!f.form->isVisible());
    QCOMPARE(testsupport::readFile(f.path(QStringLiteral("outer.csv"))), square301());
    if (saveAsWrites) {
        QCOMPARE(forms::DialogSeam::messages(), (Messages{confirmation(N), CompletionMessage, CompletionMessage}));
        QCOMPARE(testsupport::readFile(f.path(QStringLiteral("nested.csv"))), square301());
    } else {
        QCOMPARE(forms::DialogSeam::messages(), Messages{CompletionMessage});
        QVERIFY(!QFile::exists(f.path(QStringLiteral("nested.csv"))));
    }
}

QTEST_MAIN(TestReentry)
#include "test_reentry.moc"
