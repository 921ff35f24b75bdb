// The result file writer: both formats byte for byte, the name test, replacing an old file, and
// failures that leave everything else as it was.
#include "output/Hozon.h"
#include "tests/support/ReferenceSquare.h"
#include "tests/support/TestSupport.h"
#include "forms/DialogSeam.h"
#include "core/RuntimeError.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::fixture;
using testsupport::readFile;
using testsupport::TempCurrentDir;
using testsupport::writeFile;
using namespace Qt::StringLiterals;

namespace {

const QString kSaving = QStringLiteral("保存中");
const forms::DialogSeam::Message kRefused{QStringLiteral("ファイル名が不正です。"), 16, QStringLiteral("保存エラー")};

core::Grid walk(int n)
{
    return reference::grid(reference::walk(n));
}

// The error number the call threw, or 0 when it returned.
int failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const core::RuntimeError& e) {
        return e.number();
    }
    return 0;
}

// The lowest descriptor number free: it moves up when a call leaves a file open.
int lowestFreeDescriptor()
{
    const int fd = ::dup(STDERR_FILENO);
    ::close(fd);
    return fd;
}

// Every entry under the folder with its kind and content, to show that nothing was touched.
QStringList snapshot(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString kind = info.isSymLink() ? u"link"_s : info.isDir() ? u"dir"_s : info.isFile() ? u"file"_s : u"other"_s;
        entries << info.filePath() + u' ' + kind + u' ' + QString::number(info.permissions(), 16) + u' '
                       + QString::fromLatin1(info.isFile() ? readFile(info.filePath()).toHex() : QByteArray());
    }
    entries.sort();
    return entries;
}

// Root passes every permission check, so while a permission case runs this thread works on files
// as the unprivileged user "nobody" and the folder modes count.
class AsUnprivileged {
public:
    AsUnprivileged() : root_(::geteuid() == 0)
    {
        if (root_)
            ::setfsuid(65534);
    }
    ~AsUnprivileged()
    {
        if (root_)
            ::setfsuid(0);
    }
    AsUnprivileged(const AsUnprivileged&) = delete;
    AsUnprivileged& operator=(const AsUnprivileged&) = delete;

private:
    bool root_;
};

// A limit on the size of files this process writes; writes beyond it fail with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &previousAction_);
        const rlimit limit{bytes, previous_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        ::sigaction(SIGXFSZ, &previousAction_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    struct sigaction previousAction_ {};
};

}  // namespace

class HozonTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void writesFixture_data();
    void writesFixture();
    void writesLargeSquare_data();
    void writesLargeSquare();
    void writesAnyCellValue();
    void colours_data();
    void colours();
    void refusesBadColour_data();
    void refusesBadColour();

    void replacesLongerFile();
    void replacesReadOnlyFile();
    void replacesLinkNotTarget();

    void refusesName_data();
    void refusesName();
    void acceptsOddName_data();
    void acceptsOddName();

    void failsToOpen_data();
    void failsToOpen();
    void failsWhileWriting_data();
    void failsWhileWriting();
    void refusesGridOfOtherSize_data();
    void refusesGridOfOtherSize();

private:
    // Saves the square to path with the given hex box texts; returns the error number thrown, or 0.
    int save(int n, const core::Grid& grid, const QString& path, const QString& text = u"0"_s,
             const QString& background = u"FFFFFF"_s);

    std::unique_ptr<QLineEdit> colorMo2_;
    std::unique_ptr<QLineEdit> colorHa2_;
    std::unique_ptr<forms::StatusLabel> label3_;
    std::unique_ptr<forms::CommonDialog> dialog_;
    Form1Controls form_;
};

void HozonTest::initTestCase()
{
    forms::DialogSeam::activate();
}

void HozonTest::init()
{
    colorMo2_ = std::make_unique<QLineEdit>();
    colorHa2_ = std::make_unique<QLineEdit>();
    label3_ = std::make_unique<forms::StatusLabel>(u"－"_s);
    dialog_ = std::make_unique<forms::CommonDialog>(nullptr);
    form_ = {};
    form_.ColorMo2 = colorMo2_.get();
    form_.ColorHa2 = colorHa2_.get();
    form_.Label3 = label3_.get();
    form_.CommonDialog1 = dialog_.get();
}

void HozonTest::cleanup()
{
    forms::DialogSeam::reset();
}

int HozonTest::save(int n, const core::Grid& grid, const QString& path, const QString& text, const QString& background)
{
    dialog_->FileName = path;
    colorMo2_->setText(text);
    colorHa2_->setText(background);
    return failureOf([&] { Hozon::HozonHoujin(n, grid, form_); });
}

void HozonTest::writesFixture_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("name");
    for (const int n : {1, 3, 5, 7}) {
        for (const char* ext : {"csv", "htm"}) {
            const QString name = QStringLiteral("square%1.%2").arg(n).arg(QLatin1String(ext));
            QTest::newRow(qPrintable(name)) << n << name;
        }
    }
}

void HozonTest::writesFixture()
{
    QFETCH(int, n);
    QFETCH(QString, name);
    TempCurrentDir dir;
    QSignalSpy captions(label3_.get(), &forms::StatusLabel::captionChanged);
    const int fd = lowestFreeDescriptor();

    QCOMPARE(save(n, walk(n), dir.filePath(name)), 0);
    QCOMPARE(readFile(dir.filePath(name)), fixture(name));
    QCOMPARE(captions.size(), 1);
    QCOMPARE(label3_->caption(), kSaving);
    QVERIFY(forms::DialogSeam::messages().empty());
    QCOMPARE(lowestFreeDescriptor(), fd);
}

void HozonTest::writesLargeSquare_data()
{
    QTest::addColumn<QString>("name");
    // Large enough for many batches of rows and for numbers of more than four digits.
    QTest::newRow("csv") << u"big.csv"_s;
    QTest::newRow("htm") << u"big.htm"_s;
}

void HozonTest::writesLargeSquare()
{
    QFETCH(QString, name);
    constexpr int n = 1001;
    TempCurrentDir dir;
    const core::Grid grid = walk(n);

    QCOMPARE(save(n, grid, dir.filePath(name)), 0);
    const QByteArray written = readFile(dir.filePath(name));
    if (name.endsWith(u"csv")) {
        QCOMPARE(written, reference::csv(reference::walk(n)));
        return;
    }
    QCOMPARE(written, reference::html(reference::walk(n)));
}

void HozonTest::writesAnyCellValue()
{
    // Row 3 stays 0, as cells that no walk reached; the others hold what no walk writes.
    core::Grid grid = core::Grid::allocate(3);
    const std::int32_t values[2][3] = {{0, 100'000'000, -7}, {2'147'483'647, -2'147'483'647 - 1, 99'999'999}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            grid.row(r + 1)[c + 1] = values[r][c];
    TempCurrentDir dir;
    QCOMPARE(save(3, grid, dir.filePath(u"any.csv"_s)), 0);
    QCOMPARE(readFile(dir.filePath(u"any.csv"_s)),
             QByteArray("0 , 100000000 , -7 \r\n"
                        "2147483647 , -2147483648 ,  99999999 \r\n"
                        "0 , 0 ,  0 \r\n"));
}

void HozonTest::colours_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("background");
    QTest::addColumn<QByteArray>("line10");
    QTest::newRow("0 on FFFFFF") << u"0"_s << u"FFFFFF"_s << QByteArray(R"(<body bgcolor="#FFFFFF" text="#000000">)");
    QTest::newRow("FF on 0") << u"FF"_s << u"0"_s << QByteArray(R"(<body bgcolor="#000000" text="#FF0000">)");
    QTest::newRow("FF8000 on FF") << u"FF8000"_s << u"FF"_s << QByteArray(R"(<body bgcolor="#FF0000" text="#0080FF">)");
    QTest::newRow("FFFFFF on FF8000") << u"FFFFFF"_s << u"FF8000"_s << QByteArray(R"(<body bgcolor="#0080FF" text="#FFFFFF">)");
    QTest::newRow("0000000 on 0000000") << u"0000000"_s << u"0000000"_s << QByteArray(R"(<body bgcolor="#000000" text="#000000">)");
}

void HozonTest::colours()
{
    QFETCH(QString, text);
    QFETCH(QString, background);
    QFETCH(QByteArray, line10);
    TempCurrentDir dir;
    QCOMPARE(save(1, walk(1), dir.filePath(u"c.htm"_s), text, background), 0);
    QCOMPARE(readFile(dir.filePath(u"c.htm"_s)).split('\n').value(9), line10 + '\r');
}

void HozonTest::refusesBadColour_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("background");
    QTest::newRow("empty text") << QString() << u"FFFFFF"_s;
    QTest::newRow("not hex") << u"0"_s << u"FFFFFG"_s;
    QTest::newRow("space inside") << u"FF 00"_s << u"FFFFFF"_s;
    QTest::newRow("above FFFFFF") << u"0"_s << u"1000000"_s;
}

void HozonTest::refusesBadColour()
{
    QFETCH(QString, text);
    QFETCH(QString, background);
    TempCurrentDir dir;
    writeFile(dir.filePath(u"old.htm"_s), "old page");

    QCOMPARE(save(3, walk(3), dir.filePath(u"old.htm"_s), text, background), core::ErrorNumber::TypeMismatch);
    QCOMPARE(readFile(dir.filePath(u"old.htm"_s)), QByteArray("old page"));
}

void HozonTest::replacesLongerFile()
{
    TempCurrentDir dir;
    writeFile(dir.filePath(u"out.csv"_s), fixture(u"square5.csv"_s));
    QCOMPARE(save(3, walk(3), dir.filePath(u"out.csv"_s)), 0);
    QCOMPARE(readFile(dir.filePath(u"out.csv"_s)), fixture(u"square3.csv"_s));
    QCOMPARE(QFileInfo(dir.filePath(u"out.csv"_s)).size(), 39);
}

void HozonTest::replacesReadOnlyFile()
{
    TempCurrentDir dir;
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0777) == 0);
    const QString path = dir.filePath(u"out.csv"_s);
    writeFile(path, fixture(u"square5.csv"_s));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);

    int error;
    {
        AsUnprivileged unprivileged;
        error = save(3, walk(3), path);
    }
    QCOMPARE(error, core::ErrorNumber::PermissionDenied);
    QCOMPARE(readFile(path), fixture(u"square5.csv"_s));
}

void HozonTest::replacesLinkNotTarget()
{
    TempCurrentDir dir;
    writeFile(dir.filePath(u"target.txt"_s), "target");
    QVERIFY(QFile::link(u"target.txt"_s, dir.filePath(u"out.csv"_s)));

    QCOMPARE(save(3, walk(3), dir.filePath(u"out.csv"_s)), 0);
    QVERIFY(!QFileInfo(dir.filePath(u"out.csv"_s)).isSymLink());
    QCOMPARE(readFile(dir.filePath(u"out.csv"_s)), fixture(u"square3.csv"_s));
    QCOMPARE(readFile(dir.filePath(u"target.txt"_s)), QByteArray("target"));
}

void HozonTest::refusesName_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("longer ending") << u"x.html"_s;
    QTest::newRow("upper case") << u"X.CSV"_s;
    QTest::newRow("mixed case") << u"x.Htm"_s;
    QTest::newRow("shorter than three") << u"ab"_s;
    QTest::newRow("no extension") << u"result"_s;
}

void HozonTest::refusesName()
{
    QFETCH(QString, name);
    TempCurrentDir dir;  // the bare name is the whole path, so "ab" is shorter than the ending

    QCOMPARE(save(3, walk(3), name), 0);
    QVERIFY(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));

    writeFile(dir.filePath(name), "keep me");
    QCOMPARE(save(3, walk(3), name), 0);
    QCOMPARE(readFile(dir.filePath(name)), QByteArray("keep me"));

    const std::vector<forms::DialogSeam::Message> twice{kRefused, kRefused};
    QVERIFY(forms::DialogSeam::messages() == twice);
    QCOMPARE(label3_->caption(), kSaving);
}

void HozonTest::acceptsOddName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("report.csv.htm") << u"report.csv.htm"_s << u"square3.htm"_s;
    QTest::newRow("datacsv") << u"datacsv"_s << u"square3.csv"_s;
}

void HozonTest::acceptsOddName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    TempCurrentDir dir;
    QCOMPARE(save(3, walk(3), dir.filePath(name)), 0);
    QCOMPARE(readFile(dir.filePath(name)), fixture(expected));
}

void HozonTest::failsToOpen_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("oldFile");
    QTest::addColumn<int>("err");
    QTest::newRow("folder missing") << u"missing/out.csv"_s << QString() << 0 << false << ENOENT;
    QTest::newRow("path is a folder") << u"out.csv"_s << u"out.csv"_s << 0755 << false << EISDIR;
    QTest::newRow("folder not writable") << u"locked/out.htm"_s << u"locked"_s << 0555 << false << EACCES;
    QTest::newRow("folder not readable") << u"locked/out.csv"_s << u"locked"_s << 0 << false << EACCES;
    QTest::newRow("read-only file, folder not writable") << u"locked/out.csv"_s << u"locked"_s << 0555 << true << EACCES;
    QTest::newRow("FIFO without reader") << u"out.csv"_s << QString() << 0 << false << ENXIO;
}

void HozonTest::failsToOpen()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(int, folderMode);
    QFETCH(bool, oldFile);
    QFETCH(int, err);
    TempCurrentDir dir;
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    if (!folder.isEmpty())
        QVERIFY(QDir(dir.path()).mkdir(folder));
    if (oldFile) {
        writeFile(dir.filePath(path), "keep me");
        QVERIFY(::chmod(QFile::encodeName(dir.filePath(path)).constData(), 0444) == 0);
    }
    if (err == ENXIO) {
        const QByteArray fifo = QFile::encodeName(dir.filePath(path));
        QVERIFY(::mkfifo(fifo.constData(), 0666) == 0 && ::chmod(fifo.constData(), 0666) == 0);
    }
    const QByteArray folderPath = QFile::encodeName(dir.filePath(folder));
    const auto unlock = qScopeGuard([&] {
        if (!folder.isEmpty())
            ::chmod(folderPath.constData(), 0755);
    });
    if (!folder.isEmpty())
        QVERIFY(::chmod(folderPath.constData(), folderMode) == 0);
    const QStringList before = snapshot(dir.path());
    const int fd = lowestFreeDescriptor();

    int error;
    {
        AsUnprivileged unprivileged;
        error = save(3, walk(3), dir.filePath(path));
    }
    QCOMPARE(error, core::errorNumberFromErrno(err));
    QVERIFY(error != core::ErrorNumber::OutOfMemory && error != core::ErrorNumber::DiskFull);
    QCOMPARE(snapshot(dir.path()), before);
    QCOMPARE(lowestFreeDescriptor(), fd);
    QCOMPARE(label3_->caption(), kSaving);
}

void HozonTest::failsWhileWriting_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("limit");
    // The first write is cut short at the limit and the next one fails.
    QTest::newRow("small page") << 7 << u"out.htm"_s << 1000;
    QTest::newRow("large text, many batches") << 1001 << u"out.csv"_s << 3'000'000;
}

void HozonTest::failsWhileWriting()
{
    QFETCH(int, n);
    QFETCH(QString, name);
    QFETCH(int, limit);
    TempCurrentDir dir;
    const core::Grid grid = walk(n);
    const QByteArray whole = n == 7 ? fixture(u"square7.htm"_s) : reference::csv(reference::walk(n));
    const int fd = lowestFreeDescriptor();

    int error;
    {
        FileSizeLimit fileSizeLimit(static_cast<rlim_t>(limit));
        error = save(n, grid, dir.filePath(name));
    }
    QCOMPARE(error, core::errorNumberFromErrno(EFBIG));
    QVERIFY(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    QCOMPARE(lowestFreeDescriptor(), fd);
}

void HozonTest::refusesGridOfOtherSize_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("gridOrder");
    QTest::newRow("size above the grid's") << 5 << 3;
    QTest::newRow("size below the grid's") << 3 << 5;
    QTest::newRow("no grid") << 3 << 0;
}

void HozonTest::refusesGridOfOtherSize()
{
    QFETCH(int, n);
    QFETCH(int, gridOrder);
    TempCurrentDir dir;
    writeFile(dir.filePath(u"old.csv"_s), "keep me");
    const core::Grid grid = gridOrder > 0 ? walk(gridOrder) : core::Grid();

    for (const QString& name : {u"old.csv"_s, u"new.htm"_s})
        QCOMPARE(save(n, grid, dir.filePath(name)), core::ErrorNumber::SubscriptOutOfRange);
    QCOMPARE(readFile(dir.filePath(u"old.csv"_s)), QByteArray("keep me"));
    QVERIFY(!QFile::exists(dir.filePath(u"new.htm"_s)));
}

QTEST_MAIN(HozonTest)
#include "test_output.moc"
