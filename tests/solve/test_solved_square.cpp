// The completed square written by reading its file again, as --solve does above order 2048 where
// it keeps only the lines' sums and the blanks: at order 1001 here, in CSV and in HTML, byte for
// byte the window's files.

#include "cli/SolvedSquare.h"
#include "check/ReadRows.h"
#include "solve/Completion.h"
#include "tests/support/ReferenceOrders.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The givens without their numbers, as GivensReader keeps them above order 2048.
class Unheld final : public check::RowSink {
public:
    void row(int row, std::span<const std::int64_t> numbers, std::span<const int> blanks) override
    {
        if (!givens)
            givens.emplace(static_cast<int>(numbers.size()), solve::Rules{}, false);
        givens->addRow(row, numbers, blanks);
    }
    std::optional<solve::Givens> givens;
};

}  // namespace

class TestSolvedSquare : public QObject {
    Q_OBJECT

private slots:
    void writtenAgain_data();
    void writtenAgain();
    void changedBetweenReads_data();
    void changedBetweenReads();
};

void TestSolvedSquare::writtenAgain_data()
{
    QTest::addColumn<bool>("html");
    QTest::newRow("CSV") << false;
    QTest::newRow("HTML") << true;
}

void TestSolvedSquare::writtenAgain()
{
    QFETCH(bool, html);
    constexpr int n = 1001;
    QTemporaryDir folder;
    const QByteArray holed = reference::fileWithABlankInEachRow(n, "");
    const QString holedPath = folder.filePath(QStringLiteral("holed.csv"));
    testsupport::writeFile(holedPath, holed);
    const int input = ::open(QFile::encodeName(holedPath).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(input >= 0);
    Unheld reader;
    QCOMPARE(check::readRows(input, reader), n);
    QVERIFY(!reader.givens->holdsCells());
    solve::SearchStop stop;
    const solve::Completions found = solve::complete(*reader.givens, 2, stop);
    QCOMPARE(found.count, 1u);

    cli::Request request;
    request.format = html ? cli::Format::Html : cli::Format::Csv;
    const QString outPath = folder.filePath(QStringLiteral("out"));
    const int out = ::open(QFile::encodeName(outPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY(out >= 0);
    std::uint64_t counted = 0;
    cli::writeFilledAgain(out, request, input, *reader.givens, found.first, [&](std::size_t bytes) { counted += bytes; });
    ::close(out);
    ::close(input);
    const QByteArray written = testsupport::readFile(outPath);
    QCOMPARE(counted, std::uint64_t(written.size()));
    QVERIFY(written == reference::file(n, html));
}

// A file that another program changes after the givens were read must not give a square that mixes
// the two files: the second read refuses it, and what was written is left for the output to discard.
void TestSolvedSquare::changedBetweenReads_data()
{
    QTest::addColumn<QByteArray>("changed");
    QTest::newRow("a given number") << QByteArray("16,,3,13\n5,11,10,8\n9,7,6,12\n4,15,14,1\n");
    QTest::newRow("two numbers of a row swapped") << QByteArray("16,,3,13\n5,11,10,8\n9,7,12,6\n4,14,15,1\n");
    QTest::newRow("rows cut off") << QByteArray("16,,3,13\n5,11,10,8\n");
    QTest::newRow("a blank moved") << QByteArray("16,2,,13\n5,11,10,8\n9,7,6,12\n4,14,15,1\n");
}

void TestSolvedSquare::changedBetweenReads()
{
    QFETCH(QByteArray, changed);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("holed.csv"));
    testsupport::writeFile(path, "16,,3,13\n5,11,10,8\n9,7,6,12\n4,14,15,1\n");
    const int input = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(input >= 0);
    Unheld reader;
    QCOMPARE(check::readRows(input, reader), 4);
    solve::SearchStop stop;
    const solve::Completions found = solve::complete(*reader.givens, 2, stop);
    QCOMPARE(found.count, 1u);
    // Rewritten in place, as an editor that saves over the file does.
    const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    QVERIFY(writer >= 0);
    QCOMPARE(::write(writer, changed.constData(), static_cast<std::size_t>(changed.size())), changed.size());
    ::close(writer);

    const int out = ::open(QFile::encodeName(folder.filePath(QStringLiteral("out"))).constData(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY(out >= 0);
    cli::Request request;
    QVERIFY_THROWS_EXCEPTION(check::NotASquare, cli::writeFilledAgain(out, request, input, *reader.givens, found.first, {}));
    ::close(out);
    ::close(input);
}

QTEST_GUILESS_MAIN(TestSolvedSquare)
#include "test_solved_square.moc"
