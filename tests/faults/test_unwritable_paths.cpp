// Result paths that cannot be written, made so in ways that stop root too: a read-only tmpfs in a
// mount namespace of the test's own, a folder, a FIFO, a folder that is not there.

#include "tests/faults/FaultSupport.h"
#include "tests/ui/FormFixture.h"

#include <QDir>
#include <sys/stat.h>

namespace {

const Message Undetermined{QStringLiteral("原因不明のエラーです。"), 0, QStringLiteral("実行エラー")};

enum class Target {
    MissingFolder,
    ReadOnlyFolder,
    // An old file in a read-only folder, which can be neither deleted nor emptied.
    ReadOnlyFile,
    // A link the writer cannot remove, to a file it must not write through.
    LinkInReadOnlyFolder,
    Folder,
    // With no reader, opening it for writing could wait for one for ever.
    Fifo,
};

}  // namespace

Q_DECLARE_METATYPE(Target)

class TestUnwritablePaths : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { forms::DialogSeam::activate(); }
    void cleanup() { closeAllWindows(); }

    void refused_data();
    void refused();
};

void TestUnwritablePaths::refused_data()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<bool>("viaSaveAs");
    const std::pair<const char*, Target> targets[] = {
        {"missing folder", Target::MissingFolder},
        {"read-only folder", Target::ReadOnlyFolder},
        {"read-only file", Target::ReadOnlyFile},
        {"link in a read-only folder", Target::LinkInReadOnlyFolder},
        {"folder", Target::Folder},
        {"fifo", Target::Fifo},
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
    faults::Tmpfs readOnly("size=64k");
    const bool onReadOnlyDisk =
        target == Target::ReadOnlyFolder || target == Target::ReadOnlyFile || target == Target::LinkInReadOnlyFolder;
    if (onReadOnlyDisk)
        MOUNT_OR_SKIP(readOnly);

    const QString name = QStringLiteral("square.csv");
    QString path;
    switch (target) {
    case Target::MissingFolder:
        path = f.path(QStringLiteral("gone/") + name);
        break;
    case Target::ReadOnlyFolder:
        path = readOnly.filePath(name);
        break;
    case Target::ReadOnlyFile:
        path = readOnly.filePath(name);
        testsupport::writeFile(path, "an older square\r\n");
        break;
    case Target::LinkInReadOnlyFolder:
        path = readOnly.filePath(name);
        testsupport::writeFile(f.path(QStringLiteral("elsewhere.csv")), "not to be written through\r\n");
        QVERIFY(QFile::link(f.path(QStringLiteral("elsewhere.csv")), path));
        break;
    case Target::Folder:
        path = f.path(name);
        QVERIFY(QDir().mkdir(path));
        testsupport::writeFile(path + QStringLiteral("/inside.txt"), "kept\r\n");
        break;
    case Target::Fifo:
        path = f.path(name);
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0);
        break;
    }
    if (onReadOnlyDisk)
        QVERIFY(readOnly.remountReadOnly());

    // A first square, so that Save As has one and whatever Qt opens on first use is open already.
    f.start(QStringLiteral("3"), f.path(QStringLiteral("first.csv")));
    QCOMPARE(testsupport::readFile(f.path(QStringLiteral("first.csv"))),
             testsupport::fixture(QStringLiteral("square3.csv")));
    forms::DialogSeam::reset();
    const auto roomyBefore = faults::snapshot(f.dir.path());
    const auto readOnlyBefore = faults::snapshot(readOnly.path());
    const QStringList openBefore = faults::openFiles();

    Messages expected{Undetermined, CompletionMessage};
    if (viaSaveAs) {
        forms::DialogSeam::queueAnswer(6);
        forms::DialogSeam::queueSave(path);
        f.ctl().M_F_A->trigger();
        expected.insert(expected.begin(), {QStringLiteral("3×3の魔法陣を保存しますか？"), 4, QStringLiteral("保存確認")});
    } else {
        f.start(QStringLiteral("3"), path);
    }

    QCOMPARE(forms::DialogSeam::messages(), expected);
    QCOMPARE(faults::openFiles(), openBefore);
    QCOMPARE(faults::snapshot(f.dir.path()), roomyBefore);
    QCOMPARE(faults::snapshot(readOnly.path()), readOnlyBefore);
    QVERIFY(f.form->isVisible());
    QCOMPARE(f.ctl().Label3->caption(), QStringLiteral("完了"));
    QVERIFY(f.child("Command1")->isEnabled());
    QVERIFY(f.ctl().M_F_A->isEnabled());
    QCOMPARE(f.form->keisan().HoujinSize, std::int16_t(3));
}

FAULTS_TEST_MAIN(TestUnwritablePaths)
#include "test_unwritable_paths.moc"
