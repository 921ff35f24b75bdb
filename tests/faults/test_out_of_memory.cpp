// Out of memory, in a child process whose memory cannot hold what the program asks for: the grid
// of a 9999 × 9999 square, and the writer's buffers for a square that is already whole.

#include "tests/support/Faults.h"
#include "tests/support/FormFixture.h"
#include "tests/support/ReferenceSquare.h"

#include <QProcess>
#include <QRegularExpression>
#include <cstdlib>
#include <sys/resource.h>

using testsupport::fixture;
using testsupport::readFile;
using namespace Qt::StringLiterals;

namespace {

// Set in the child's environment: it runs the scenario instead of starting another child.
constexpr char ChildVariable[] = "KELVANE_FAULTS_OOM_CHILD";

// The process's address space in use, from /proc/self/status.
std::size_t virtualSize()
{
    const QByteArray status = readFile(u"/proc/self/status"_s);
    static const QRegularExpression vmSize(u"VmSize:\\s*(\\d+) kB"_s);
    const QRegularExpressionMatch m = vmSize.match(QString::fromLatin1(status));
    if (!m.hasMatch())
        qFatal("no VmSize in /proc/self/status");
    return m.captured(1).toULongLong() * 1024;
}

// Leaves the process this much address space beyond what it has; under AddressSanitizer, which
// reserves terabytes at start, the parent has told the allocator to refuse large blocks instead.
void limitMemory(std::size_t headroom)
{
    if (faults::AddressSanitizer)
        return;
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = virtualSize() + headroom;
    ::setrlimit(RLIMIT_AS, &limit);
}

void liftMemoryLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_AS, &limit);
}

bool canHave(std::size_t bytes)
{
    void* probe = std::malloc(bytes);
    std::free(probe);
    return probe != nullptr;
}

}  // namespace

// The scenarios, run in the child.
class OutOfMemoryScenario : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { CLOSE_ALL_AND_VERIFY_NONE_LEFT(); }
    void gridThatCannotBeHad();
    void writerBuffersThatCannotBeHad();
};

void OutOfMemoryScenario::gridThatCannotBeHad()
{
    FormFixture f;
    f.start(u"5"_s, f.path(u"first.csv"_s));
    QCOMPARE(readFile(f.path(u"first.csv"_s)), fixture(u"square5.csv"_s));

    limitMemory(std::size_t(200) << 20);
    QVERIFY2(!canHave(std::size_t(10000) * 10000 * 4), "the grid's 400 MB can still be had: no fault to test");

    forms::DialogSeam::reset();
    f.captions.clear();
    f.start(u"9999"_s, f.path(u"big.csv"_s));
    QCOMPARE(forms::DialogSeam::messages(), (Messages{expected::OutOfMemory, expected::Completion}));
    QCOMPARE(f.captions, (QStringList{"－", "完了"}));
    QVERIFY(f.child("Command1")->isEnabled());
    QVERIFY(f.child("Frame1")->isEnabled());
    QVERIFY(!QFile::exists(f.path(u"big.csv"_s)));
    // The previous square stays, whole, and Save As writes it.
    QCOMPARE(f.form->keisan().HoujinSize, std::int16_t(5));
    QCOMPARE(f.form->keisan().Houjin.order(), 5);
    QCOMPARE(f.form->keisan().Houjin.bytes(), std::size_t(4 * 6 * 6));
    QVERIFY(f.ctl().M_F_A->isEnabled());
    for (const QString& name : {u"again.csv"_s, u"again.htm"_s}) {
        forms::DialogSeam::reset();
        f.saveAs(f.path(name));
        QCOMPARE(forms::DialogSeam::messages(), (Messages{expected::confirmation(5), expected::Completion}));
        QCOMPARE(readFile(f.path(name)), fixture(u"square5"_s + name.right(4)));
    }

    // The program runs on, and a square that fits is built.
    forms::DialogSeam::reset();
    f.start(u"7"_s, f.path(u"seven.csv"_s));
    QCOMPARE(forms::DialogSeam::messages(), Messages{expected::Completion});
    QCOMPARE(readFile(f.path(u"seven.csv"_s)), fixture(u"square7.csv"_s));
    QCOMPARE(f.form->keisan().HoujinSize, std::int16_t(7));
    QVERIFY(f.form->isVisible());
}

// Save As over the old file with no room for the writer's buffers: the old file stays as it was,
// and no empty or cut-off file is left.
void OutOfMemoryScenario::writerBuffersThatCannotBeHad()
{
    // Large enough that the writer formats on several threads, each with its buffer of ~1 MiB.
    constexpr int n = 301;
    FormFixture f;
    f.start(QString::number(n), f.path(u"old.csv"_s));
    const QByteArray old = reference::csv(reference::walk(n));
    QCOMPARE(readFile(f.path(u"old.csv"_s)), old);
    const auto before = testsupport::snapshot(f.dir.path());

    limitMemory(std::size_t(1) << 20);
    QVERIFY2(!canHave(std::size_t(3) << 20), "3 MB can still be had: no fault to test");
    forms::DialogSeam::reset();
    f.saveAs(f.path(u"old.csv"_s));
    const Messages shown = forms::DialogSeam::messages();
    liftMemoryLimit();

    QCOMPARE(shown, (Messages{expected::confirmation(n), expected::OutOfMemory, expected::Completion}));
    QCOMPARE(testsupport::snapshot(f.dir.path()), before);
    QVERIFY(f.ctl().M_F_A->isEnabled());
    QVERIFY(f.form->isVisible());
    // With memory again, the same square is saved whole.
    forms::DialogSeam::reset();
    f.saveAs(f.path(u"again.csv"_s));
    QCOMPARE(readFile(f.path(u"again.csv"_s)), old);
}

// Starts each scenario in a child of its own and reports how it ended.
class TestOutOfMemory : public QObject {
    Q_OBJECT

private slots:
    void scenario_data();
    void scenario();
};

void TestOutOfMemory::scenario_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("largestBlockMiB");  // what the sanitizer's allocator still hands out, or 0
    QTest::newRow("the grid") << u"gridThatCannotBeHad"_s << 200;
    // The writer's buffers come from operator new, which the sanitizer's allocator never lets fail.
    QTest::newRow("the writer's buffers") << u"writerBuffersThatCannotBeHad"_s << 0;
}

void TestOutOfMemory::scenario()
{
    QFETCH(QString, name);
    QFETCH(int, largestBlockMiB);
    if (faults::AddressSanitizer && largestBlockMiB == 0)
        QSKIP("AddressSanitizer reports a failed operator new and aborts instead of throwing");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(ChildVariable), u"1"_s);
    if (faults::AddressSanitizer) {
        const QString refuse = u":allocator_may_return_null=1:max_allocation_size_mb=%1"_s.arg(largestBlockMiB);
        env.insert(u"ASAN_OPTIONS"_s, env.value(u"ASAN_OPTIONS"_s) + refuse);
    } else {
        // Every large block is mapped anew, and no thread's heap, with the address space it keeps
        // in reserve, serves another: under the limit, a large block then really cannot be had.
        env.insert(u"GLIBC_TUNABLES"_s, u"glibc.malloc.mmap_threshold=262144:glibc.malloc.arena_max=1"_s);
    }
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {name});
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    if (!child.waitForFinished(120'000)) {
        child.kill();
        child.waitForFinished();
        QFAIL(qPrintable(u"the child did not end:\n"_s + QString::fromLocal8Bit(child.readAll())));
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit,
             qPrintable(u"the child crashed (signal %1):\n%2"_s.arg(child.exitCode()).arg(output)));
    QVERIFY2(child.exitCode() == 0, qPrintable(u"the child failed:\n"_s + output));
    QVERIFY2(output.contains(u"PASS   : OutOfMemoryScenario::%1()"_s.arg(name)),
             qPrintable(u"the scenario did not pass:\n"_s + output));
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    QTEST_SET_MAIN_SOURCE_PATH
    if (qEnvironmentVariableIsSet(ChildVariable)) {
        OutOfMemoryScenario scenario;
        return QTest::qExec(&scenario, argc, argv);
    }
    TestOutOfMemory test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_out_of_memory.moc"
