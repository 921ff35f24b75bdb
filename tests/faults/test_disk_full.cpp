// A disk that fills up: a real tmpfs of a few KiB, mounted by the test in a mount namespace of
// its own, under the result file and under "set.ini".

#include "tests/support/Faults.h"
#include "tests/support/FormFixture.h"
#include "tests/support/ReferenceSquare.h"

#include <QRadioButton>
#include <QTemporaryDir>

using faults::Tmpfs;
using testsupport::fixture;
using testsupport::readFile;
using testsupport::snapshot;
using namespace Qt::StringLiterals;

class TestDiskFull : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { CLOSE_ALL_AND_VERIFY_NONE_LEFT(); }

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

// The previous good file stays, byte for byte, and nothing cut off is left beside it.
void TestDiskFull::resultOnFullDisk()
{
    QFETCH(QString, name);
    QFETCH(bool, viaSaveAs);
    Tmpfs disk;
    MOUNT_OR_SKIP(disk);
    const QByteArray old = fixture(u"square3"_s + name.right(4));
    testsupport::writeFile(disk.filePath(name), old);
    const reference::Square square = reference::walk(101);
    const QByteArray whole = name.endsWith(u"csv") ? reference::csv(square) : reference::html(square);
    QVERIFY(whole.size() > 16 * 1024);  // more than the disk holds

    FormFixture f;
    Messages shown{expected::DiskFull, expected::Completion};
    if (viaSaveAs) {
        f.start(u"101"_s, f.path(u"first-"_s + name));
        QCOMPARE(readFile(f.path(u"first-"_s + name)), whole);
        forms::DialogSeam::reset();
        f.saveAs(disk.filePath(name));
        shown.insert(shown.begin(), expected::confirmation(101));
    } else {
        f.start(u"101"_s, disk.filePath(name));
    }

    QCOMPARE(forms::DialogSeam::messages(), shown);
    QCOMPARE(f.ctl().Label3->caption(), u"完了"_s);
    QVERIFY(f.child("Command1")->isEnabled());
    QVERIFY(f.ctl().M_F_A->isEnabled());
    QCOMPARE(f.form->keisan().HoujinSize, std::int16_t(101));
    QCOMPARE(snapshot(disk.path()), (QMap<QString, QByteArray>{{name, "file " + old}}));
    QCOMPARE(faults::openFilesUnder(disk.path()), QStringList());

    // The settings and another save can open files at once, and the square is still whole.
    forms::DialogSeam::reset();
    f.ctl().Option1->setChecked(true);
    QCOMPARE(readFile(f.settingsPath()), QByteArray("0000000\r\nFFFFFF\r\nTrue\r\n 0 \r\n"));
    f.saveAs(f.path(u"again-"_s + name));
    QCOMPARE(forms::DialogSeam::messages(), (Messages{expected::confirmation(101), expected::Completion}));
    QCOMPARE(readFile(f.path(u"again-"_s + name)), whole);

    QString why;
    QVERIFY2(disk.unmount(&why), qPrintable(why));
}

void TestDiskFull::settingsOnFullDisk()
{
    Tmpfs disk;
    MOUNT_OR_SKIP(disk);
    const QByteArray saved("FF\r\nC0C0C0\r\nFalse\r\n 0 \r\n");
    {
        FormFixture f(saved, disk.path());
        Form1Controls& ctl = f.ctl();
        auto* option2 = f.child<QRadioButton>("Option2");
        QCOMPARE(ctl.ColorMo2->text(), u"FF"_s);
        QCOMPARE(ctl.ColorHa2->text(), u"C0C0C0"_s);

        // A first streak of failures: the program goes on, the window keeps the user's choices and
        // the old file stays whole, with nothing left beside it.
        QVERIFY(faults::fillUp(disk.filePath(u"filler"_s)));
        ctl.Option1->setChecked(true);
        ctl.Check1->setValue(1);
        option2->setChecked(true);
        ctl.Option1->setChecked(true);
        QCOMPARE(forms::DialogSeam::messages(), Messages{expected::SettingsNotSaved});
        QVERIFY(ctl.Option1->isChecked());
        QCOMPARE(ctl.Check1->value(), 1);
        QCOMPARE(ctl.ColorMo2->text(), u"FF"_s);
        QCOMPARE(readFile(f.settingsPath()), saved);
        QCOMPARE(testsupport::entries(disk.path()), (QStringList{"filler", "set.ini"}));
        QCOMPARE(faults::openFilesUnder(disk.path()), QStringList());

        // Room again: the next change is written whole, without a word.
        QVERIFY(QFile::remove(disk.filePath(u"filler"_s)));
        ctl.Check1->setValue(0);
        QCOMPARE(forms::DialogSeam::messages().size(), std::size_t(1));
        QCOMPARE(readFile(f.settingsPath()), QByteArray("FF\r\nC0C0C0\r\nTrue\r\n 0 \r\n"));

        // A second streak is told once more.
        QVERIFY(faults::fillUp(disk.filePath(u"filler"_s)));
        option2->setChecked(true);
        ctl.Check1->setValue(1);
        QCOMPARE(forms::DialogSeam::messages(), (Messages{expected::SettingsNotSaved, expected::SettingsNotSaved}));
        QVERIFY(option2->isChecked());
        QCOMPARE(ctl.Check1->value(), 1);
        QCOMPARE(readFile(f.settingsPath()), QByteArray("FF\r\nC0C0C0\r\nTrue\r\n 0 \r\n"));
        QCOMPARE(testsupport::entries(disk.path()), (QStringList{"filler", "set.ini"}));

        // And the program still calculates, into a folder with room.
        const QTemporaryDir roomy;
        forms::DialogSeam::reset();
        f.start(u"5"_s, roomy.filePath(u"square.csv"_s));
        QCOMPARE(forms::DialogSeam::messages(), Messages{expected::Completion});
        QCOMPARE(readFile(roomy.filePath(u"square.csv"_s)), fixture(u"square5.csv"_s));
    }
    QString why;
    QVERIFY2(disk.unmount(&why), qPrintable(why));
}

FAULTS_TEST_MAIN(TestDiskFull)
#include "test_disk_full.moc"
