// A disk that fills up: a real tmpfs of a few KiB, mounted by the test in a mount namespace of
// its own, under the result file and under "set.ini".

#include "tests/faults/FaultSupport.h"
#include "tests/support/ReferenceSquare.h"
#include "tests/ui/FormFixture.h"

#include <QDir>
#include <QRadioButton>
#include <QScopeGuard>

using faults::Tmpfs;

namespace {

const Message DiskFull{QStringLiteral("空き容量が足りません。"), 0, QStringLiteral("保存エラー")};

Message confirmation(int n)
{
    return {QStringLiteral("%1×%1の魔法陣を保存しますか？").arg(n), 4, QStringLiteral("保存確認")};
}

void saveAs(FormFixture& f, const QString& path)
{
    forms::DialogSeam::queueAnswer(6);
    forms::DialogSeam::queueSave(path);
    f.ctl().M_F_A->trigger();
}

}  // namespace

class TestDiskFull : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { forms::DialogSeam::activate(); }
    void cleanup() { closeAllWindows(); }

    void resultOnFullDisk_data();
    void resultOnFullDisk();
    void settingsOnFullDisk();
};

void TestDiskFull::resultOnFullDisk_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("viaSaveAs");
    QTest::newRow("start, html") << "square.htm" << false;
    QTest::newRow("start, csv") << "square.csv" << false;
    QTest::newRow("save as, html") << "square.htm" << true;
    QTest::newRow("save as, csv") << "square.csv" << true;
}

void TestDiskFull::resultOnFullDisk()
{
    QFETCH(QString, name);
    QFETCH(bool, viaSaveAs);
    Tmpfs disk;
    MOUNT_OR_SKIP(disk);
    const reference::Square square = reference::walk(101);
    const QByteArray whole = name.endsWith(u"csv") ? reference::csv(square) : reference::html(square);
    QVERIFY(whole.size() > 16 * 1024);  // more than the disk holds

    FormFixture f;
    Messages expected{DiskFull, CompletionMessage};
    if (viaSaveAs) {
        f.start(QStringLiteral("101"), f.path(QStringLiteral("first-") + name));
        QCOMPARE(testsupport::readFile(f.path(QStringLiteral("first-") + name)), whole);
        forms::DialogSeam::reset();
        saveAs(f, disk.filePath(name));
        expected.insert(expected.begin(), confirmation(101));
    } else {
        f.start(QStringLiteral("101"), disk.filePath(name));
    }

    QCOMPARE(forms::DialogSeam::messages(), expected);
    QCOMPARE(f.ctl().Label3->caption(), QStringLiteral("完了"));
    QVERIFY(f.child("Command1")->isEnabled());
    QVERIFY(f.ctl().M_F_A->isEnabled());
    QCOMPARE(f.form->keisan().HoujinSize, std::int16_t(101));
    // Nothing of the new file is left.
    QVERIFY(QDir(disk.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    QCOMPARE(faults::openFilesUnder(disk.path()), QStringList());

    // The result file was closed: the settings and another save can open files at once.
    forms::DialogSeam::reset();
    f.ctl().Option1->setChecked(true);
    QCOMPARE(testsupport::readFile(f.path(QStringLiteral("set.ini"))),
             QByteArray("0000000\r\nFFFFFF\r\nTrue\r\n 0 \r\n"));
    saveAs(f, f.path(QStringLiteral("again-") + name));
    QCOMPARE(forms::DialogSeam::messages(), (Messages{confirmation(101), CompletionMessage}));
    QCOMPARE(testsupport::readFile(f.path(QStringLiteral("again-") + name)), whole);

    QString why;
    QVERIFY2(disk.unmount(&why), qPrintable(why));
}

void TestDiskFull::settingsOnFullDisk()
{
    Tmpfs disk;
    MOUNT_OR_SKIP(disk);
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(disk.path()));
    auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
    const QString ini = disk.filePath(QStringLiteral("set.ini"));
    const QByteArray saved("FF\r\nC0C0C0\r\nFalse\r\n 0 \r\n");
    testsupport::writeFile(ini, saved);

    forms::DialogSeam::reset();
    auto form = std::make_unique<Form1>();
    form->show();
    Form1Controls& ctl = form->controls();
    auto* option2 = form->findChild<QRadioButton*>(QStringLiteral("Option2"));
    QCOMPARE(ctl.ColorMo2->text(), QStringLiteral("FF"));
    QCOMPARE(ctl.ColorHa2->text(), QStringLiteral("C0C0C0"));
    const auto entries = [&] {
        return QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };

    // A first streak of failures: the program goes on, the window keeps the user's choices and
    // the old file stays whole, with nothing left beside it.
    QVERIFY(faults::fillUp(disk.filePath(QStringLiteral("filler"))));
    ctl.Option1->setChecked(true);
    ctl.Check1->setValue(1);
    option2->setChecked(true);
    ctl.Option1->setChecked(true);
    QVERIFY(forms::DialogSeam::messages().size() <= 1);
    const std::size_t firstStreak = forms::DialogSeam::messages().size();
    QVERIFY(ctl.Option1->isChecked());
    QCOMPARE(ctl.Check1->value(), 1);
    QCOMPARE(ctl.ColorMo2->text(), QStringLiteral("FF"));
    QCOMPARE(testsupport::readFile(ini), saved);
    QCOMPARE(entries(), (QStringList{"filler", "set.ini"}));
    QCOMPARE(faults::openFilesUnder(disk.path()), QStringList());

    // Room again: the next change is written whole, without a word.
    QVERIFY(QFile::remove(disk.filePath(QStringLiteral("filler"))));
    ctl.Check1->setValue(0);
    QCOMPARE(forms::DialogSeam::messages().size(), firstStreak);
    QCOMPARE(testsupport::readFile(ini), QByteArray("FF\r\nC0C0C0\r\nTrue\r\n 0 \r\n"));

    // A second streak may be told once more.
    QVERIFY(faults::fillUp(disk.filePath(QStringLiteral("filler"))));
    option2->setChecked(true);
    ctl.Check1->setValue(1);
    QVERIFY(forms::DialogSeam::messages().size() <= firstStreak + 1);
    QVERIFY(option2->isChecked());
    QCOMPARE(ctl.Check1->value(), 1);
    QCOMPARE(testsupport::readFile(ini), QByteArray("FF\r\nC0C0C0\r\nTrue\r\n 0 \r\n"));
    QCOMPARE(entries(), (QStringList{"filler", "set.ini"}));

    // And the program still calculates, into a folder with room.
    const QTemporaryDir roomy;
    forms::DialogSeam::reset();
    ctl.Text1->setText(QStringLiteral("5"));
    forms::DialogSeam::queueSave(roomy.filePath(QStringLiteral("square.csv")));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
    QCOMPARE(forms::DialogSeam::messages(), Messages{CompletionMessage});
    QCOMPARE(testsupport::readFile(roomy.filePath(QStringLiteral("square.csv"))),
             testsupport::fixture(QStringLiteral("square5.csv")));

    form.reset();
    restore.dismiss();
    QDir::setCurrent(previous);
    QString why;
    QVERIFY2(disk.unmount(&why), qPrintable(why));
}

FAULTS_TEST_MAIN(TestDiskFull)
#include "test_disk_full.moc"
