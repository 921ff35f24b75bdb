// The window's program under what a user's shell or desktop may do to it while it saves: a
// file-size limit (ulimit -f) set before it starts, and a signal that ends it (SIGTERM from the
// desktop, Ctrl+C, the terminal going away). The window runs in a child process that sets its
// signals up as the program's start does (that the program itself does so, the command line's
// tests read from the running window's /proc status); the limit and the signal are real, and the
// child is not told of them.

#include "core/FileOutput.h"
#include "tests/support/Faults.h"
#include "tests/support/FormFixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>

using testsupport::writeFile;
using namespace Qt::StringLiterals;

namespace {

// Set in the child's environment: it then runs the window in the folder its arguments name and
// saves the square of the order given under the name given.
constexpr char ChildVariable[] = "KELVANE_LIMITS_CHILD";

// In the child: the save, then what the window showed, a line each.
int runChild(const QStringList& arguments)
{
    core::setWriteSignalsAside();
    FormFixture f(std::nullopt, arguments.value(0));
    const QStringList open = faults::openFiles();
    std::puts("ready");
    std::fflush(stdout);
    f.start(arguments.value(1), f.path(arguments.value(2)));
    for (const Message& m : forms::DialogSeam::messages())
        std::printf("message %s|%d|%s\n", qPrintable(m.text), m.style, qPrintable(m.title));
    std::printf("status %s\n", qPrintable(f.ctl().Label3->caption()));
    std::printf("files left open %lld\n", static_cast<long long>(faults::openFiles().size() - open.size()));
    return 0;
}

struct ChildRun {
    QProcess process;
    QStringList lines;
};

// Starts the child as a shell would, with the signals it handles set back to their defaults and
// with whatever the limit adds.
void startChild(ChildRun& run, const QString& folder, int order, const QString& name, rlim_t fileSizeLimit = RLIM_INFINITY)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(ChildVariable), u"1"_s);
    run.process.setProcessEnvironment(env);
    run.process.setChildProcessModifier([fileSizeLimit] {
        for (const int signal : {SIGXFSZ, SIGTERM, SIGINT, SIGHUP})
            ::signal(signal, SIG_DFL);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = fileSizeLimit;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    run.process.start(QCoreApplication::applicationFilePath(), {folder, QString::number(order), name});
    if (!run.process.waitForStarted() || !run.process.waitForReadyRead(60'000))
        qFatal("the child did not get ready: %s", run.process.readAllStandardError().constData());
}

void waitForChild(ChildRun& run)
{
    if (!run.process.waitForFinished(120'000))
        qFatal("the child did not end");
    run.lines = QString::fromUtf8(run.process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

QString messageLine(const Message& m)
{
    return u"message %1|%2|%3"_s.arg(m.text).arg(m.style).arg(m.title);
}

}  // namespace

class TestSignalsAndLimits : public QObject {
    Q_OBJECT

private slots:
    void fileSizeLimit_data();
    void fileSizeLimit();
    void aSignalLeavesNothing_data();
    void aSignalLeavesNothing();
};

void TestSignalsAndLimits::fileSizeLimit_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("limit");
    // The first write is cut short at the limit and the next one fails.
    QTest::newRow("small page") << 7 << u"out.htm"_s << 1000;
    QTest::newRow("large text, many batches") << 1001 << u"out.csv"_s << 3'000'000;
}

// The limit's signal does not end the program: the write fails, the window says so and finishes
// the command, and the old file stays as it was, with nothing beside it and nothing left open.
void TestSignalsAndLimits::fileSizeLimit()
{
    QFETCH(int, n);
    QFETCH(QString, name);
    QFETCH(int, limit);
    const QTemporaryDir folder;
    writeFile(folder.filePath(name), "the old result");
    const auto before = testsupport::snapshot(folder.path());

    ChildRun run;
    startChild(run, folder.path(), n, name, static_cast<rlim_t>(limit));
    waitForChild(run);
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), 0);
    QCOMPARE(run.lines, (QStringList{u"ready"_s, messageLine(expected::Undetermined), messageLine(expected::Completion),
                                     u"status 完了"_s, u"files left open 0"_s}));
    QCOMPARE(testsupport::snapshot(folder.path()), before);
}

void TestSignalsAndLimits::aSignalLeavesNothing_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT, Ctrl+C in the terminal it started from") << SIGINT;
    QTest::newRow("SIGHUP, that terminal gone") << SIGHUP;
}

// On a file system without unnamed files the new file has a name while it is written; a signal
// that ends the program removes it first, and the program still ends by that signal.
void TestSignalsAndLimits::aSignalLeavesNothing()
{
    QFETCH(int, signal);
    faults::Mirror mirror;
    MIRROR_OR_SKIP(mirror);
    writeFile(mirror.filePath(u"square.csv"_s), "the old square");

    ChildRun run;
    startChild(run, mirror.path(), 2001, u"square.csv"_s);
    const bool appeared = testsupport::waitForEntry(mirror.source(), u".square.csv.new-"_s);
    ::kill(static_cast<pid_t>(run.process.processId()), signal);
    waitForChild(run);
    QVERIFY(appeared);
    QCOMPARE(run.process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(run.process.exitCode(), signal);
    QVERIFY(testsupport::waitForEntries(mirror.source(), {u"square.csv"_s}));
    QCOMPARE(testsupport::snapshot(mirror.source()), (QMap<QString, QByteArray>{{u"square.csv"_s, "file the old square"}}));
}

int main(int argc, char** argv)
{
    faults::enterPrivateMountNamespace();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    QTEST_SET_MAIN_SOURCE_PATH
    if (qEnvironmentVariableIsSet(ChildVariable))
        return runChild(QCoreApplication::arguments().mid(1));
    TestSignalsAndLimits test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_signals_and_limits.moc"
