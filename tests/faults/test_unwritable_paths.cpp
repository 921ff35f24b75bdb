// Result names that must not be written, through the real window: folders that are not there or
// take no new file, files that are read-only or immutable, a link that cannot be replaced, a
// folder, FIFOs with and without a reader, a socket and a device node. Each is refused with the
// program's message; nothing is written or opened, nothing waits, and the program carries on.

#include "tests/support/Faults.h"
#include "tests/support/FormFixture.h"

#include <QDir>
#include <QProcess>
#include <optional>
#include <unistd.h>

using testsupport::snapshot;
using namespace Qt::StringLiterals;

namespace {

enum class Target {
    MissingFolder,
    FolderTakingNoNewFile,
    ReadOnlyFile,
    ImmutableFile,
    // A link in a folder that takes no new file: it cannot be replaced, and what it points at must
    // not be written through.
    LinkThatCannotBeReplaced,
    Folder,
    // With no reader, opening it for writing could wait for one for ever.
    Fifo,
    // A reader that stops after a few bytes would end a program that let SIGPIPE through.
    FifoWithReader,
    Socket,
    DeviceNode,
};

}  // namespace

Q_DECLARE_METATYPE(Target)

class TestUnwritablePaths : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { CLOSE_ALL_AND_VERIFY_NONE_LEFT(); }

    void refused_data();
    void refused();
};

void TestUnwritablePaths::refused_data()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<bool>("viaSaveAs");
    const std::pair<const char*, Target> targets[] = {
        {"missing folder", Target::MissingFolder},
        {"folder taking no new file", Target::FolderTakingNoNewFile},
        {"read-only file", Target::ReadOnlyFile},
        {"immutable file", Target::ImmutableFile},
        {"link that cannot be replaced", Target::LinkThatCannotBeReplaced},
        {"folder", Target::Folder},
        {"fifo", Target::Fifo},
        {"fifo with a reader that stops", Target::FifoWithReader},
        {"socket", Target::Socket},
        {"device node", Target::DeviceNode},
    };
    for (const auto& [name, target] : targets) {
        QTest::addRow("start, %s", name) << target << false;
        QTest::addRow("save as, %s", name) << target << true;
    }
}

void TestUnwritablePaths::refused()
{
    QFETCH(Target, target);
    QFETCH(bool, viaSaveAs);
    FormFixture f;
    const QTemporaryDir other;
    const QString name = u"square.csv"_s;
    QString path = other.filePath(name);
    std::optional<faults::Immutable> lock;
    QProcess reader;
    switch (target) {
    case Target::MissingFolder:
        path = other.filePath(u"gone/"_s + name);
        break;
    case Target::FolderTakingNoNewFile:
        lock.emplace(other.path());
        break;
    case Target::ReadOnlyFile:
        testsupport::writeFile(path, "an older square\r\n");
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        break;
    case Target::ImmutableFile:
        testsupport::writeFile(path, "an older square\r\n");
        lock.emplace(path);
        break;
    case Target::LinkThatCannotBeReplaced:
        testsupport::writeFile(f.path(u"elsewhere.csv"_s), "not to be written through\r\n");
        QVERIFY(QFile::link(f.path(u"elsewhere.csv"_s), path));
        lock.emplace(other.path());
        break;
    case Target::Folder:
        QVERIFY(QDir().mkdir(path));
        testsupport::writeFile(path + u"/inside.txt"_s, "kept\r\n");
        break;
    case Target::Fifo:
        QVERIFY(faults::makeFifo(path));
        break;
    case Target::FifoWithReader:
        QVERIFY(faults::makeFifo(path));
        reader.start(u"head"_s, {u"-c"_s, u"100"_s, path});
        QVERIFY(reader.waitForStarted());
        break;
    case Target::Socket:
        QVERIFY(faults::makeSocket(path));
        break;
    case Target::DeviceNode:
        if (!faults::makeDeviceNode(path, false))
            QSKIP("making a device node needs root");
        break;
    }
    if (lock)
        HELD_OR_SKIP(*lock);

    // A first square, so that Save As has one and whatever Qt opens on first use is open already.
    f.start(u"3"_s, f.path(u"first.csv"_s));
    QCOMPARE(testsupport::readFile(f.path(u"first.csv"_s)), testsupport::fixture(u"square3.csv"_s));
    forms::DialogSeam::reset();
    const auto ownBefore = snapshot(f.dir.path());
    const auto otherBefore = snapshot(other.path());
    const QStringList openBefore = faults::openFiles();

    Messages shown{expected::Undetermined, expected::Completion};
    if (viaSaveAs) {
        f.saveAs(path);
        shown.insert(shown.begin(), expected::confirmation(3));
    } else {
        f.start(u"3"_s, path);
    }

    QCOMPARE(forms::DialogSeam::messages(), shown);
    QCOMPARE(faults::openFiles(), openBefore);
    QCOMPARE(snapshot(f.dir.path()), ownBefore);
    QCOMPARE(snapshot(other.path()), otherBefore);
    QVERIFY(f.form->isVisible());
    QCOMPARE(f.ctl().Label3->caption(), u"完了"_s);
    QVERIFY(f.child("Command1")->isEnabled());
    QVERIFY(f.ctl().M_F_A->isEnabled());
    QCOMPARE(f.form->keisan().HoujinSize, std::int16_t(3));
    if (target == Target::FifoWithReader) {
        reader.kill();
        reader.waitForFinished();
        QCOMPARE(reader.readAllStandardOutput(), QByteArray());
    }
    lock.reset();
}

FAULTS_TEST_MAIN(TestUnwritablePaths)
#include "test_unwritable_paths.moc"
