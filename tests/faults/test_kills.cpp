// Kills in the middle of a save: a child process saves an N = 2001 result over an older one, or
// rewrites set.ini again and again, and is killed with SIGKILL at random moments. After each kill
// the name holds the whole old file or the whole new one, and set.ini reads as one of the two
// settings it was switching between.

#include "core/SetLines.h"
#include "tests/support/Faults.h"
#include "tests/support/FormFixture.h"
#include "tests/support/ReferenceSquare.h"

#include <QElapsedTimer>
#include <QRadioButton>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

using testsupport::readFile;
using testsupport::writeFile;
using namespace Qt::StringLiterals;

namespace {

// Set in the child's environment to what it should do: "result" or "settings".
constexpr char ChildVariable[] = "KELVANE_KILLS_CHILD";
constexpr int Kills = 100;
constexpr int OldOrder = 1999;
constexpr int NewOrder = 2001;
constexpr int SettingsWrites = 300;

const QByteArray SettingsA = "0000000\r\nFFFFFF\r\nFalse\r\n 0 \r\n";
const QByteArray SettingsB = "0000000\r\nFFFFFF\r\nTrue\r\n 0 \r\n";

std::optional<core::SetLines::Saved> settingsIn(const QByteArray& bytes)
{
    return core::SetLines::parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void tellReady()
{
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
}

// In the child: the real window in the folder, then the save, told just before it starts.
int runChild(const QString& mode, const QString& folder)
{
    FormFixture f(std::nullopt, folder);
    tellReady();
    if (mode == u"result") {
        f.start(QString::number(NewOrder), f.path(u"square.csv"_s));
        return forms::DialogSeam::messages() == Messages{expected::Completion} ? 0 : 1;
    }
    // Back and forth between the two formats, whose lines differ in length.
    for (int write = 0; write < SettingsWrites; ++write)
        (write % 2 == 0 ? f.ctl().Option1 : f.child<QRadioButton>("Option2"))->setChecked(true);
    return forms::DialogSeam::messages().empty() ? 0 : 1;
}

// Starts the child and kills it after delay, or lets it end where delay is empty. Returns the time
// from its being ready to its end.
double runAndKill(const QString& mode, const QString& folder, std::optional<std::chrono::microseconds> delay)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(ChildVariable), mode);
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {folder});
    if (!child.waitForStarted() || !child.waitForReadyRead(60'000))
        qFatal("the child did not get ready: %s", child.readAllStandardError().constData());
    QElapsedTimer clock;
    clock.start();
    if (delay) {
        std::this_thread::sleep_for(*delay);
        child.kill();
    }
    if (!child.waitForFinished(120'000))
        qFatal("the child did not end");
    if (!delay && (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0))
        qFatal("the child failed: %s", child.readAllStandardError().constData());
    return static_cast<double>(clock.nsecsElapsed()) / 1e3;
}

// Kill moments spread over the whole save and a little past it, so that some kills find it done.
std::chrono::microseconds randomMoment(double wholeRunMicroseconds)
{
    return std::chrono::microseconds(QRandomGenerator::global()->bounded(static_cast<int>(wholeRunMicroseconds * 1.1) + 1));
}

// A kill between giving the new file a hidden name of its own and renaming it over the old one
// leaves it under that name: whole, and never in the way. The entries beside the name that are
// anything else.
QStringList strayEntries(const QString& folder, const QString& name, const std::function<bool(const QByteArray&)>& isWhole,
                         int& whole)
{
    QStringList stray;
    for (const QString& entry : testsupport::entries(folder)) {
        if (entry == name || entry == u"set.ini")
            continue;
        const QByteArray bytes = readFile(folder + u'/' + entry);
        if (entry.startsWith(u'.' + name + u".new-"_s) && isWhole(bytes))
            ++whole;
        else
            stray << entry + u" holding "_s + QString::fromLatin1(bytes.left(64).toHex());
    }
    return stray;
}

}  // namespace

class TestKills : public QObject {
    Q_OBJECT

private slots:
    void resultIsOldOrNew();
    void settingsAreOldOrNew_data();
    void settingsAreOldOrNew();
};

void TestKills::resultIsOldOrNew()
{
    const QTemporaryDir folder;
    const QString path = folder.filePath(u"square.csv"_s);
    const QByteArray old = reference::csv(reference::walk(OldOrder));
    const QByteArray whole = reference::csv(reference::walk(NewOrder));
    writeFile(path, old);
    const double run = runAndKill(u"result"_s, folder.path(), std::nullopt);
    QVERIFY(readFile(path) == whole);

    int olds = 0, news = 0, leftovers = 0;
    for (int kill = 0; kill < Kills; ++kill) {
        writeFile(path, old);
        runAndKill(u"result"_s, folder.path(), randomMoment(run));
        const QByteArray now = readFile(path);
        QVERIFY2(now == old || now == whole, qPrintable(u"kill %1 left %2 bytes"_s.arg(kill).arg(now.size())));
        (now == old ? olds : news) += 1;
        const QStringList stray =
            strayEntries(folder.path(), u"square.csv"_s, [&](const QByteArray& bytes) { return bytes == whole; }, leftovers);
        QVERIFY2(stray.isEmpty(), qPrintable(stray.join(u", "_s)));
    }
    qInfo("%d kills left the old file, %d the new one; %d left the new one beside it too", olds, news, leftovers);
    QVERIFY2(olds > 0 && news > 0, "the kills did not spread over the save");
    // The next save clears what a kill left.
    runAndKill(u"result"_s, folder.path(), std::nullopt);
    QCOMPARE(testsupport::entries(folder.path()), QStringList{u"square.csv"_s});
}

void TestKills::settingsAreOldOrNew_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("replaced through a new file") << false;
    QTest::newRow("rewritten in place, the folder taking no new file") << true;
}

void TestKills::settingsAreOldOrNew()
{
    QFETCH(bool, inPlace);
    const QTemporaryDir folder;
    const QString path = folder.filePath(u"set.ini"_s);
    writeFile(path, SettingsA);
    std::optional<faults::Immutable> lock;
    if (inPlace) {
        lock.emplace(folder.path());
        HELD_OR_SKIP(*lock);
    }
    const double run = runAndKill(u"settings"_s, folder.path(), std::nullopt);
    QCOMPARE(settingsIn(readFile(path)), settingsIn(SettingsA));

    // The window writes the colour as it shows it ("0", not "0000000"): what counts is what it reads as.
    const auto isOldOrNew = [](const QByteArray& bytes) {
        const auto read = settingsIn(bytes);
        return read == settingsIn(SettingsA) || read == settingsIn(SettingsB);
    };
    for (int kill = 0; kill < Kills / 2; ++kill) {
        runAndKill(u"settings"_s, folder.path(), randomMoment(run));
        QVERIFY2(isOldOrNew(readFile(path)), qPrintable(u"kill %1 left: "_s + QString::fromLatin1(readFile(path).toHex())));
        int leftovers = 0;
        const QStringList stray = strayEntries(folder.path(), u"set.ini"_s, isOldOrNew, leftovers);
        QVERIFY2(stray.isEmpty(), qPrintable(stray.join(u", "_s)));
    }
    runAndKill(u"settings"_s, folder.path(), std::nullopt);
    QCOMPARE(testsupport::entries(folder.path()), QStringList{u"set.ini"_s});
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    QTEST_SET_MAIN_SOURCE_PATH
    if (qEnvironmentVariableIsSet(ChildVariable))
        return runChild(qEnvironmentVariable(ChildVariable), QCoreApplication::arguments().value(1));
    TestKills test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_kills.moc"
