// Saving that never loses a file: a new file takes the name only once it is whole, and what the
// name is decides whether it may be replaced at all. Real folders, links, FIFOs, sockets, device
// nodes, a full disk, immutable paths, and a file system without unnamed files.

#include "core/FileOutput.h"
#include "core/FileReplacement.h"
#include "tests/support/Faults.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using testsupport::readFile;
using testsupport::snapshot;
using testsupport::writeFile;
using namespace Qt::StringLiterals;

namespace {

const QByteArray NewBytes = "the new square\r\n";
const QByteArray OldBytes = "the old square, which is longer\r\n";

enum class Old { Missing, File, Link, DanglingLink };
enum class Leftover { File, Locked, OthersFile, Folder, Link, Fifo };
enum class Refused { Folder, Fifo, FifoWithReader, Socket, Device, ReadOnlyFile, ImmutableFile, MissingFolder,
                     ImmutableFolder };

// The error number the call threw, or 0 when it returned.
template <typename Call>
int failureOf(Call call)
{
    try {
        call();
    } catch (const core::RuntimeError& e) {
        return e.number();
    }
    return 0;
}

void replace(const QString& path, const QByteArray& bytes)
{
    core::FileReplacement out(QFile::encodeName(path));
    core::writeAll(out.fd(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
    out.commit();
}

}  // namespace

Q_DECLARE_METATYPE(Old)
Q_DECLARE_METATYPE(Leftover)
Q_DECLARE_METATYPE(Refused)

class TestFileReplacement : public QObject {
    Q_OBJECT

private slots:
    void replaces_data();
    void replaces();
    void refused_data();
    void refused();
    void failureBeforeCommitLeavesTheOldFile();
    void fullDisk();
    void nameChangedMeanwhile();
    void fileSystemWithoutUnnamedFiles();
    void removesOnlyItsOwnLeftovers_data();
    void removesOnlyItsOwnLeftovers();
    void everyNameTheSystemTakes_data();
    void everyNameTheSystemTakes();
};

void TestFileReplacement::replaces_data()
{
    QTest::addColumn<Old>("old");
    QTest::newRow("no file yet") << Old::Missing;
    QTest::newRow("a longer file") << Old::File;
    QTest::newRow("a link: the link goes, its target stays") << Old::Link;
    QTest::newRow("a link to nothing") << Old::DanglingLink;
}

void TestFileReplacement::replaces()
{
    QFETCH(Old, old);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"square.csv"_s);
    const QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(u"target.csv"_s);
    switch (old) {
    case Old::Missing:
        break;
    case Old::File:
        writeFile(path, OldBytes);
        break;
    case Old::Link:
        writeFile(target, OldBytes);
        QVERIFY(QFile::link(target, path));
        break;
    case Old::DanglingLink:
        QVERIFY(QFile::link(elsewhere.filePath(u"nothing"_s), path));
        break;
    }

    replace(path, NewBytes);

    QCOMPARE(snapshot(dir.path()), (QMap<QString, QByteArray>{{u"square.csv"_s, "file " + NewBytes}}));
    using Entries = QMap<QString, QByteArray>;
    const Entries outside = old == Old::Link ? Entries{{u"target.csv"_s, "file " + OldBytes}} : Entries{};
    QCOMPARE(snapshot(elsewhere.path()), outside);
}

void TestFileReplacement::refused_data()
{
    QTest::addColumn<Refused>("kind");
    QTest::addColumn<int>("number");
    QTest::newRow("a folder") << Refused::Folder << 75;
    QTest::newRow("a FIFO without a reader") << Refused::Fifo << 75;
    QTest::newRow("a FIFO with a reader") << Refused::FifoWithReader << 75;
    QTest::newRow("a socket") << Refused::Socket << 75;
    QTest::newRow("a device node") << Refused::Device << 75;
    QTest::newRow("a file without write permission") << Refused::ReadOnlyFile << 70;
    QTest::newRow("an immutable file") << Refused::ImmutableFile << 70;
    QTest::newRow("a folder that is not there") << Refused::MissingFolder << 76;
    QTest::newRow("a folder that takes no new file") << Refused::ImmutableFolder << 70;
}

// Nothing is written, nothing is opened, nothing waits, and the name keeps what it had.
void TestFileReplacement::refused()
{
    QFETCH(Refused, kind);
    QFETCH(int, number);
    QTemporaryDir dir;
    QString path = dir.filePath(u"square.csv"_s);
    std::optional<faults::Immutable> lock;
    int reader = -1;
    switch (kind) {
    case Refused::Folder:
        QVERIFY(QDir().mkdir(path));
        writeFile(path + u"/inside.txt"_s, OldBytes);
        break;
    case Refused::Fifo:
        QVERIFY(faults::makeFifo(path));
        break;
    case Refused::FifoWithReader:
        QVERIFY(faults::makeFifo(path));
        reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
        break;
    case Refused::Socket:
        QVERIFY(faults::makeSocket(path));
        break;
    case Refused::Device:
        if (!faults::makeDeviceNode(path, false))
            QSKIP("making a device node needs root");
        break;
    case Refused::ReadOnlyFile:
        writeFile(path, OldBytes);
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        break;
    case Refused::ImmutableFile:
        writeFile(path, OldBytes);
        lock.emplace(path);
        HELD_OR_SKIP(*lock);
        break;
    case Refused::MissingFolder:
        path = dir.filePath(u"gone/square.csv"_s);
        break;
    case Refused::ImmutableFolder:
        lock.emplace(dir.path());
        HELD_OR_SKIP(*lock);
        break;
    }
    const auto before = snapshot(dir.path());
    const QStringList open = faults::openFiles();

    QCOMPARE(failureOf([&] { replace(path, NewBytes); }), number);

    QCOMPARE(faults::openFiles(), open);
    lock.reset();
    QCOMPARE(snapshot(dir.path()), before);
    if (reader >= 0) {
        char byte;
        QCOMPARE(::read(reader, &byte, 1), ssize_t(0));
        ::close(reader);
    }
}

void TestFileReplacement::failureBeforeCommitLeavesTheOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"square.csv"_s);
    writeFile(path, OldBytes);
    {
        core::FileReplacement out(QFile::encodeName(path));
        core::writeAll(out.fd(), NewBytes.constData(), static_cast<std::size_t>(NewBytes.size()));
    }
    QCOMPARE(snapshot(dir.path()), (QMap<QString, QByteArray>{{u"square.csv"_s, "file " + OldBytes}}));
}

void TestFileReplacement::fullDisk()
{
    faults::Tmpfs disk;
    MOUNT_OR_SKIP(disk);
    const QString path = disk.filePath(u"square.csv"_s);
    writeFile(path, OldBytes);
    const QByteArray tooLarge(64 * 1024, 'x');

    QCOMPARE(failureOf([&] { replace(path, tooLarge); }), 61);

    QCOMPARE(snapshot(disk.path()), (QMap<QString, QByteArray>{{u"square.csv"_s, "file " + OldBytes}}));
    replace(path, NewBytes);  // the room the failed file took is free again
    QCOMPARE(readFile(path), NewBytes);
}

// What the name is counts again when the new file takes it.
void TestFileReplacement::nameChangedMeanwhile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"square.csv"_s);
    const int number = failureOf([&] {
        core::FileReplacement out(QFile::encodeName(path));
        if (!QDir().mkdir(path))
            qFatal("cannot make a folder");
        out.commit();
    });
    QCOMPARE(number, 75);
    QCOMPARE(snapshot(dir.path()), (QMap<QString, QByteArray>{{u"square.csv"_s, "folder"}}));
}

void TestFileReplacement::fileSystemWithoutUnnamedFiles()
{
    faults::Mirror mirror;
    MIRROR_OR_SKIP(mirror);
    const QString path = mirror.filePath(u"square.csv"_s);
    writeFile(path, OldBytes);
    {
        core::FileReplacement dropped(QFile::encodeName(path));
        core::writeAll(dropped.fd(), NewBytes.constData(), static_cast<std::size_t>(NewBytes.size()));
    }
    QCOMPARE(snapshot(mirror.source()), (QMap<QString, QByteArray>{{u"square.csv"_s, "file " + OldBytes}}));
    replace(path, NewBytes);
    QCOMPARE(snapshot(mirror.source()), (QMap<QString, QByteArray>{{u"square.csv"_s, "file " + NewBytes}}));
}

void TestFileReplacement::removesOnlyItsOwnLeftovers_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Leftover>("kind");
    QTest::addColumn<bool>("removed");
    const QString square = u"square.csv"_s;
    // What a writer that is gone left: its file, of the exact form, unlocked, the user's own.
    QTest::newRow("abandoned") << square << u".square.csv.new-123-0123456789abcdef"_s << Leftover::File << true;
    QTest::newRow("abandoned, of a process id no longer used")
        << square << u".square.csv.new-4000000-00000000000000ff"_s << Leftover::File << true;
    // A name too long for the whole form has it cut, so that the form is as long as a name may be.
    const QString longest(255, u'L');
    const QString cutForm = u'.' + longest.left(255 - 26) + u".new-123-0123456789abcdef"_s;
    QTest::newRow("abandoned, of a name of 255 bytes") << longest << cutForm << Leftover::File << true;
    QTest::newRow("abandoned, of a name of 240 bytes") << longest.left(240) << cutForm << Leftover::File << true;
    // Everything else stays as it was.
    QTest::newRow("held by a live writer") << square << u".square.csv.new-123-0123456789abcdee"_s << Leftover::Locked
                                           << false;
    QTest::newRow("the user's notes") << square << u".square.csv.new-4000000-notes"_s << Leftover::File << false;
    QTest::newRow("the user's own numbering") << square << u".square.csv.new-1-0"_s << Leftover::File << false;
    QTest::newRow("15 digits") << square << u".square.csv.new-12-0123456789abcde"_s << Leftover::File << false;
    QTest::newRow("17 digits") << square << u".square.csv.new-12-0123456789abcdef0"_s << Leftover::File << false;
    QTest::newRow("capitals") << square << u".square.csv.new-12-0123456789ABCDEF"_s << Leftover::File << false;
    QTest::newRow("no process id") << square << u".square.csv.new--0123456789abcdef"_s << Leftover::File << false;
    QTest::newRow("more after the number") << square << u".square.csv.new-12-0123456789abcdef.bak"_s << Leftover::File
                                           << false;
    QTest::newRow("a process id with a leading zero")
        << square << u".square.csv.new-0123-0123456789abcdef"_s << Leftover::File << false;
    // As long as the folder takes, as a cut form is, but by a number no process id is, and with
    // nothing of the name: the form of no name that the program writes.
    QTest::newRow("more digits than a process id has")
        << square << u"..new-"_s + QString(232, u'1') + u"-0123456789abcdef"_s << Leftover::File << false;
    QTest::newRow("another name's") << square << u".other.csv.new-1-0123456789abcdef"_s << Leftover::File << false;
    QTest::newRow("a name cut short of the longest")
        << longest << u'.' + longest.left(100) + u".new-123-0123456789abcdef"_s << Leftover::File << false;
    QTest::newRow("another user's") << square << u".square.csv.new-1-0000000000000003"_s << Leftover::OthersFile
                                    << false;
    QTest::newRow("a folder") << square << u".square.csv.new-1-0000000000000004"_s << Leftover::Folder << false;
    QTest::newRow("a link") << square << u".square.csv.new-1-0000000000000005"_s << Leftover::Link << false;
    QTest::newRow("a FIFO") << square << u".square.csv.new-1-0000000000000006"_s << Leftover::Fifo << false;
}

void TestFileReplacement::removesOnlyItsOwnLeftovers()
{
    QFETCH(QString, target);
    QFETCH(QString, name);
    QFETCH(Leftover, kind);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    const QTemporaryDir elsewhere;
    const QString path = dir.filePath(target);
    const QString leftover = dir.filePath(name);
    const QByteArray leftoverPath = QFile::encodeName(leftover);
    writeFile(path, OldBytes);
    int holder = -1;
    switch (kind) {
    case Leftover::File:
    case Leftover::Locked:
    case Leftover::OthersFile:
        writeFile(leftover, "half a square");
        break;
    case Leftover::Folder:
        QVERIFY(QDir().mkdir(leftover));
        break;
    case Leftover::Link:
        writeFile(elsewhere.filePath(u"target"_s), "a file of the user's");
        QVERIFY(QFile::link(elsewhere.filePath(u"target"_s), leftover));
        break;
    case Leftover::Fifo:
        QVERIFY(faults::makeFifo(leftover));
        break;
    }
    if (kind == Leftover::Locked) {
        // A writer that is alive holds its file locked, whatever process or PID namespace it is in.
        holder = ::open(leftoverPath.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(holder >= 0 && ::flock(holder, LOCK_EX) == 0);
    }
    if (kind == Leftover::OthersFile && ::chown(leftoverPath.constData(), 4321, 4321) != 0)
        QSKIP("giving a file to another user needs root");
    const auto before = snapshot(dir.path());

    replace(path, NewBytes);

    auto expected = before;
    expected[target] = "file " + NewBytes;
    if (removed)
        expected.remove(name);
    QCOMPARE(snapshot(dir.path()), expected);
    if (kind == Leftover::Link)
        QCOMPARE(readFile(elsewhere.filePath(u"target"_s)), QByteArray("a file of the user's"));
    if (holder >= 0)
        ::close(holder);
}

void TestFileReplacement::everyNameTheSystemTakes_data()
{
    QTest::addColumn<bool>("unnamedFiles");  // O_TMPFILE, or a hidden name from the start
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("oldFile");
    for (const bool unnamed : {true, false}) {
        for (const int length : {200, 224, 230, 254, 255, 256}) {
            for (const bool old : {false, true}) {
                if (length == 256 && old)
                    continue;
                QTest::addRow("%s, %d bytes%s", unnamed ? "unnamed files" : "named files", length,
                              old ? ", replacing" : "")
                    << unnamed << length << old;
            }
        }
    }
}

void TestFileReplacement::everyNameTheSystemTakes()
{
    // The hidden name is never longer than the folder takes, whatever the name; a name the folder
    // does not take is refused as the system refuses it.
    QFETCH(bool, unnamedFiles);
    QFETCH(int, length);
    QFETCH(bool, oldFile);
    QTemporaryDir plain;
    std::optional<faults::Mirror> mirror;
    if (!unnamedFiles) {
        mirror.emplace();
        MIRROR_OR_SKIP(*mirror);
    }
    const QString folder = unnamedFiles ? plain.path() : mirror->path();
    const QString seen = unnamedFiles ? plain.path() : mirror->source();
    const QString name(length, u'n');
    if (oldFile)
        writeFile(folder + u'/' + name, OldBytes);
    int failure = 0;
    try {
        replace(folder + u'/' + name, NewBytes);
    } catch (const core::RuntimeError& e) {
        failure = e.systemError();
    }
    if (length > 255) {
        QCOMPARE(failure, ENAMETOOLONG);
        QCOMPARE(snapshot(seen), (QMap<QString, QByteArray>{}));
    } else {
        QCOMPARE(failure, 0);
        QCOMPARE(snapshot(seen), (QMap<QString, QByteArray>{{name, "file " + NewBytes}}));
    }
}

FAULTS_APPLESS_TEST_MAIN(TestFileReplacement)
#include "test_file_replacement.moc"
