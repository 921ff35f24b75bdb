// Out of memory: a 9999 × 9999 square asked for through the real window, in a child process whose
// memory cannot hold the 400 MB grid.

#include "tests/faults/FaultSupport.h"
#include "tests/ui/FormFixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <cstdlib>
#include <sys/resource.h>

namespace {

// Set in the child's environment: it runs the scenario instead of starting another child.
constexpr char ChildVariable[] = "KELVANE_FAULTS_OOM_CHILD";

constexpr std::size_t CellsOf9999 = std::size_t(10000) * 10000;
// Room for everything but the grid.
constexpr std::size_t Headroom = std::size_t(200) << 20;

const Message OutOfMemory{QStringLiteral("メモリが足りません。"), 0, QStringLiteral("実行エラー")};

Message confirmation(int n)
{
    return {QStringLiteral("%1×%1の魔法陣を保存しますか？").arg(n), 4, QStringLiteral("保存確認")};
}

// The process's address space in use, from /proc/self/status.
std::size_t virtualSize()
{
    const QByteArray status = testsupport::readFile(QStringLiteral("/proc/self/status"));
    static const QRegularExpression vmSize(QStringLiteral(R"(VmSize:\s*(\d+) kB)"));
    const QRegularExpressionMatch m = vmSize.match(QString::fromLatin1(status));
    if (!m.hasMatch())
        qFatal("no VmSize in /proc/self/status");
    return m.captured(1).toULongLong() * 1024;
}

}  // namespace

// The scenario, run in the child.
class OutOfMemoryScenario : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { forms::DialogSeam::activate(); }
    void cleanup() { closeAllWindows(); }
    void gridThatCannotBeHad();
};

void OutOfMemoryScenario::gridThatCannotBeHad()
{
    FormFixture f;
    f.start(QStringLiteral("5"), f.path(QStringLiteral("first.csv")));
    QCOMPARE(testsupport::readFile(f.path(QStringLiteral("first.csv"))),
             testsupport::fixture(QStringLiteral("square5.csv")));

    // Under ASan the parent has told the allocator to refuse the grid's size instead.
    if (!faults::AddressSanitizer) {
        rlimit limit{};
        QVERIFY(::getrlimit(RLIMIT_AS, &limit) == 0);
        limit.rlim_cur = virtualSize() + Headroom;
        QVERIFY(::setrlimit(RLIMIT_AS, &limit) == 0);
    }
    void* probe = std::calloc(CellsOf9999, 4);
    const bool limited = probe == nullptr;
    std::free(probe);
    QVERIFY2(limited, "the grid's 400 MB can still be had: no fault to test");

    forms::DialogSeam::reset();
    f.captions.clear();
    f.start(QStringLiteral("9999"), f.path(QStringLiteral("big.csv")));
    QCOMPARE(forms::DialogSeam::messages(), (Messages{OutOfMemory, CompletionMessage}));
    QCOMPARE(f.captions, (QStringList{"－", "完了"}));
    QCOMPARE(f.ctl().Label3->caption(), QStringLiteral("完了"));
    QVERIFY(f.child("Command1")->isEnabled());
    QVERIFY(f.child("Frame1")->isEnabled());
    QVERIFY(!QFile::exists(f.path(QStringLiteral("big.csv"))));
    // The previous square stays, whole, and Save As writes it.
    QCOMPARE(f.form->keisan().HoujinSize, std::int16_t(5));
    QCOMPARE(f.form->keisan().Houjin.order(), 5);
    QCOMPARE(f.form->keisan().Houjin.bytes(), std::size_t(4 * 6 * 6));
    QVERIFY(f.ctl().M_F_A->isEnabled());
    for (const QString& name : {QStringLiteral("again.csv"), QStringLiteral("again.htm")}) {
        forms::DialogSeam::reset();
        forms::DialogSeam::queueAnswer(6);
        forms::DialogSeam::queueSave(f.path(name));
        f.ctl().M_F_A->trigger();
        QCOMPARE(forms::DialogSeam::messages(), (Messages{confirmation(5), CompletionMessage}));
        QCOMPARE(testsupport::readFile(f.path(name)), testsupport::fixture(QStringLiteral("square5") + name.right(4)));
    }

    // The program runs on, and a square that fits is built.
    forms::DialogSeam::reset();
    f.start(QStringLiteral("7"), f.path(QStringLiteral("seven.csv")));
    QCOMPARE(forms::DialogSeam::messages(), Messages{CompletionMessage});
    QCOMPARE(testsupport::readFile(f.path(QStringLiteral("seven.csv"))),
             testsupport::fixture(QStringLiteral("square7.csv")));
    QCOMPARE(f.form->keisan().HoujinSize, std::int16_t(7));
    QVERIFY(f.form->isVisible());
}

// Starts the scenario in a child and reports how it ended.
class TestOutOfMemory : public QObject {
    Q_OBJECT

private slots:
    void gridThatCannotBeHad();
};

void TestOutOfMemory::gridThatCannotBeHad()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(ChildVariable), QStringLiteral("1"));
    if (faults::AddressSanitizer) {
        // ASan reserves terabytes of address space at start, so no address-space limit can leave
        // it running; its allocator refuses every block as large as the grid instead.
        const QString refuseTheGrid =
            QStringLiteral(":allocator_may_return_null=1:max_allocation_size_mb=%1").arg(Headroom >> 20);
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + refuseTheGrid);
    }
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    if (!child.waitForFinished(120'000)) {
        child.kill();
        child.waitForFinished();
        QFAIL(qPrintable(QStringLiteral("the child did not end:\n") + QString::fromLocal8Bit(child.readAll())));
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit,
             qPrintable(QStringLiteral("the child crashed (signal %1):\n%2").arg(child.exitCode()).arg(output)));
    QVERIFY2(child.exitCode() == 0, qPrintable(QStringLiteral("the child failed:\n") + output));
    QVERIFY2(output.contains(QStringLiteral("PASS   : OutOfMemoryScenario::gridThatCannotBeHad()")),
             qPrintable(QStringLiteral("the scenario did not pass:\n") + output));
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
