// --check's verdicts as a script reads them: several files in one run, each with its line (and its
// --explain lines) in the order given and the exit status of them all, files that cannot be read
// among them, standard output on a full disk; and --json's lines, read back by real JSON readers,
// Python's json module and jq.

#include "tests/support/Faults.h"
#include "tests/support/Program.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <cstdio>
#include <unistd.h>

namespace {

using program::Result;

// The numbers 1 to 9, once each; rows, columns and both diagonals sum to 15, so this one is magic
// and normal.
const QByteArray LoShu = "4,9,2\n3,5,7\n8,1,6\n";
// LoShu with its first two rows swapped. Rows and columns keep their sum of 15, but the diagonals
// do not: 3 + 9 + 6 = 18 from the top left, 7 + 9 + 8 = 24 from the top right.
const QByteArray SemiMagic = "3,5,7\n4,9,2\n8,1,6\n";
// LoShu with its last 6 made a 4. Row 3 then sums to 8 + 1 + 4 = 13, and 4 occurs twice while 6 is
// gone.
const QByteArray NotMagic = "4,9,2\n3,5,7\n8,1,4\n";
// Wrong in two ways, an "a" among the numbers and a row too few; the expected fault names the "a".
const QByteArray NoSquare = "4,9,2\n3,a,7\n";
// Every sum is beyond 64 bits: 3 (2^63 - 1) and -3 (2^63).
const QByteArray Largest = "9223372036854775807,9223372036854775807,9223372036854775807\n"
                           "9223372036854775807,9223372036854775807,9223372036854775807\n"
                           "9223372036854775807,9223372036854775807,9223372036854775807\n";
// Equal cells make equal sums along rows, columns and diagonals, and equal sums of squares and
// cubes, so this square and the one above pass as bimagic and trimagic without being normal.
const QByteArray Smallest = "-9223372036854775808,-9223372036854775808,-9223372036854775808\n"
                            "-9223372036854775808,-9223372036854775808,-9223372036854775808\n"
                            "-9223372036854775808,-9223372036854775808,-9223372036854775808\n";
// Names a script may meet: UTF-8 with controls in it, and bytes that are no UTF-8.
const QByteArray ControlsName = "\xc3\xbc\n\x1b[31m\"\\.csv";
// The byte e9 would need continuation bytes after it, and ff occurs nowhere in UTF-8, so a QString
// cannot carry this name unchanged.
const QByteArray NoUtf8Name = "caf\xe9 \xff.csv";

// A folder of squares to check, with a folder among them.
class Squares {
public:
    Squares()
    {
        // The first element spells out std::pair so that the list's type can be deduced; the
        // braced ones after it convert to that type.
        for (const auto& [name, bytes] :
             {std::pair{"lo.csv", LoShu}, {"semi.csv", SemiMagic}, {"row.csv", NotMagic}, {"bad.csv", NoSquare},
              {"-b.csv", LoShu}, {"largest.csv", Largest}, {"smallest.csv", Smallest}})
            testsupport::writeFile(folder_.filePath(QString::fromUtf8(name)), bytes);
        // Opening a folder as a square must fail with a message of its own, "Is a directory".
        QDir(folder_.path()).mkdir(QStringLiteral("folder"));
        // Names of raw bytes, made as the system takes them.
        for (const QByteArray* name : RawNames) {
            // fopen takes the bytes as they are, where QFile would want the name as a QString.
            FILE* file = std::fopen(raw(name).constData(), "w");
            // fclose is checked too, since buffered bytes may fail to reach the disk only then. A
            // constructor has no result to return, so a failure ends the program.
            if (!file || std::fputs(LoShu.constData(), file) < 0 || std::fclose(file) != 0)
                qFatal("cannot make a file of a raw name");
        }
    }
    // QTemporaryDir removes only what a QString names.
    ~Squares()
    {
        // A destructor's body runs before the members are destroyed, so these files are gone by
        // the time folder_ removes the directory, which must be empty to go.
        for (const QByteArray* name : RawNames)
            ::unlink(raw(name).constData());
    }

    // For the usual case of arguments and perhaps standard input; a test that needs more, such as
    // an output file, fills a program::Run and calls the overload below.
    Result run(const QList<QByteArray>& arguments, const QByteArray& input = {}) const
    {
        program::Run how;
        how.arguments = arguments;
        how.input = input;
        return run(how);
    }
    // Takes its own copy, so setting the folder leaves the caller's Run alone. A folder the caller
    // has set is replaced: the tests name their files without a path, and expect them so in the
    // output.
    Result run(program::Run how) const
    {
        how.folder = folder_.path();
        return program::run(how);
    }

private:
    // Holds addresses, which are constant expressions for objects of static storage, as QByteArray
    // values would not be. Constructor and destructor both walk this list, so a raw name added
    // here is made and removed alike.
    static constexpr std::array RawNames{&ControlsName, &NoUtf8Name};
    // Only the folder's path goes through Qt's encoding; the name is appended byte for byte.
    QByteArray raw(const QByteArray* name) const { return QFile::encodeName(folder_.path()) + '/' + *name; }
    QTemporaryDir folder_;
};

// What came of running a tool, or that it could not be run at all.
struct Read {
    // Tells a tool that is absent or does not start, for which the caller skips its test, from one
    // that ran and failed, which fails the test.
    bool ran = false;
    // Stays -1 when the tool did not run, and is -1 again when it crashed, so neither passes for
    // the 0 of success.
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// A tool given the bytes on its standard input.
Read readWith(const QString& tool, const QStringList& arguments, const QByteArray& input)
{
    Read read;
    // Searches PATH; an empty result means the tool is not there, and the default Read, with ran
    // false, says so.
    const QString path = QStandardPaths::findExecutable(tool);
    if (path.isEmpty())
        return read;
    QProcess process;
    process.start(path, arguments);
    if (!process.waitForStarted())
        return read;
    process.write(input);
    // PythonReader reads its input to the end before it parses a line, so without this end of
    // input it would wait on.
    process.closeWriteChannel();
    // At most a minute, in milliseconds. The wait also sends the bytes still buffered by write().
    process.waitForFinished(60000);
    read.ran = true;
    // An exit code means something only after a normal exit.
    read.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    read.out = process.readAllStandardOutput();
    read.err = process.readAllStandardError();
    return read;
}

// Reads every line as JSON, strictly: the bytes as UTF-8, each line one object with exactly the
// fields and types a script may rely on. Prints a line for each: the file's name as the hex of its
// UTF-8, then the other fields, tab-separated, the properties that are true by name.
const char* const PythonReader = R"(
import json, sys
fields = ["file", "verdict", "order", "sum", "properties", "fault", "explain", "missing", "status"]
names = ["semi-magic", "magic", "normal", "associative", "pandiagonal", "most-perfect", "bimagic", "trimagic", "standard"]
lines = sys.stdin.buffer.read().split(b"\n")
assert lines[-1] == b"", "the last line is not ended"
for line in lines[:-1]:
    o = json.loads(line.decode("utf-8", "strict"))
    assert list(o) == fields, list(o)
    assert type(o["file"]) is str and type(o["verdict"]) is str
    assert o["verdict"] in ("magic", "semi-magic", "not magic", "not a square", "unreadable"), o["verdict"]
    assert all(o[k] is None or type(o[k]) is int for k in ("order", "sum"))
    assert list(o["properties"]) == names and all(type(v) is bool for v in o["properties"].values())
    assert o["fault"] is None or type(o["fault"]) is str
    assert type(o["explain"]) is list and all(type(e) is str for e in o["explain"])
    assert type(o["missing"]) is list and all(m in names for m in o["missing"])
    assert o["status"] in (0, 1) and type(o["status"]) is int
    print("\t".join([o["file"].encode("utf-8").hex(), o["verdict"], str(o["order"]), str(o["sum"]),
                     ",".join(k for k, v in o["properties"].items() if v), str(o["fault"]),
                     "|".join(o["explain"]), ",".join(o["missing"]), str(o["status"])]))
)";

// The same through jq, its sums but those beyond 53 bits, which jq 1.6 reads as doubles.
const char* const JqReader =
    R"([(.file | @base64), .verdict, (.order | tostring), (if .sum == null or (.sum < 9007199254740992 and .sum > -9007199254740992) then .sum | tostring else "large" end),)"
    R"(([.properties | to_entries[] | select(.value) | .key] | join(",")), (.fault | tostring), (.explain | join("|")),)"
    R"((.missing | join(",")), (.status | tostring)] | join("\t"))";

}  // namespace

// Qt Test pairs each slot with the _data slot of the same name and runs it once for each row. The
// class is declared in a .cpp file, so its moc output has to be included at the end.
class TestCheckVerdicts : public QObject {
    Q_OBJECT

private slots:
    void severalFiles_data();
    void severalFiles();
    void jsonLines_data();
    void jsonLines();
    void jsonReadBy_data();
    void jsonReadBy();
    void aFullStandardOutputEndsTheRun();

private:
    // One folder shared by all the tests, which read from it and write nothing into it, so their
    // order does not matter.
    Squares squares_;
};

void TestCheckVerdicts::severalFiles_data()
{
    // Arguments are byte arrays, not strings, because a file name need not be UTF-8.
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("status");
    // The text that follows "name: " in a verdict line. Rows put the name in front, so the same
    // square can be expected under several names.
    const QByteArray lo = "magic square of order 3, sum 15 (normal, associative)\n";
    // Normal, though not magic: the numbers are still 1 to 9, once each. Of the two diagonals that
    // are off, the one from the top left is reported.
    const QByteArray semi = "semi-magic square of order 3, sum 15 (normal): the diagonal from the top left sums to 18, not 15\n";
    // The name "-" reads the input and is shown as "standard input". Status 0 needs all three to
    // pass.
    QTest::newRow("each passes") << QList<QByteArray>{"--check", "lo.csv", "-", "lo.csv"} << LoShu
                                 << "lo.csv: " + lo + "standard input: " + lo + "lo.csv: " + lo << QByteArray() << 0;
    // The last square passes, so a status taken from the last file alone would be 0 here.
    QTest::newRow("one fails, in the middle")
        << QList<QByteArray>{"--check", "lo.csv", "semi.csv", "-"} << LoShu << "lo.csv: " + lo + "semi.csv: " + semi + "standard input: " + lo
        << QByteArray() << 1;
    QTest::newRow("one fails, the last") << QList<QByteArray>{"--check", "lo.csv", "bad.csv"} << QByteArray()
                                         << "lo.csv: " + lo + "bad.csv: not a square of numbers: line 2: \"a\" is not a number\n"
                                         << QByteArray() << 1;
    // Errors go to standard error and verdicts to standard output, each stream in the order given.
    // Reading goes on after a failure: lo.csv is checked after both unreadable names.
    QTest::newRow("files that cannot be read, among them")
        << QList<QByteArray>{"--check", "nothing.csv", "lo.csv", "folder", "lo.csv"} << QByteArray() << "lo.csv: " + lo + "lo.csv: " + lo
        << QByteArray("kelvane: nothing.csv: No such file or directory\nkelvane: folder: Is a directory\n") << 1;
    // The option comes last yet holds for the files before it. A file that is no square has
    // nothing to explain. For lo.csv the numbers are: broken diagonal 9 + 7 + 8 = 24; squares of
    // row 1, 16 + 81 + 4 = 101, against row 2, 9 + 25 + 49 = 83.
    QTest::newRow("--explain after each")
        << QList<QByteArray>{"--check", "semi.csv", "bad.csv", "lo.csv", "--explain"} << QByteArray()
        << "semi.csv: " + semi +
               "semi.csv: not associative: it is not magic\n"
               "semi.csv: not pandiagonal: it is not magic\n"
               "semi.csv: not most-perfect: it is not magic\n"
               "semi.csv: not bimagic: it is not magic\n"
               "semi.csv: not trimagic: it is not magic\n"
               "semi.csv: not in standard form: it is not magic\n"
               "bad.csv: not a square of numbers: line 2: \"a\" is not a number\n"
               "lo.csv: " +
               lo +
               "lo.csv: not pandiagonal: the broken diagonal from row 1, column 2 down to the right sums to 24, not 15\n"
               "lo.csv: not most-perfect: its order 3 is not a multiple of 4\n"
               "lo.csv: not bimagic: the squares of row 2 sum to 83, not 101\n"
               "lo.csv: not trimagic: it is not bimagic\n"
               "lo.csv: not in standard form: the corner in row 1, column 3 (2) is smaller than the top-left one (4)\n"
        << QByteArray() << 1;
    // The requirement holds for the file before it as well as the one after. lo.csv is still
    // called magic, yet fails the run; largest.csv, with equal cells, is pandiagonal. Its sum is 3
    // x 9223372036854775807, printed in full.
    QTest::newRow("--require between the files, for all")
        << QList<QByteArray>{"--check", "lo.csv", "--require", "pandiagonal", "largest.csv"} << QByteArray()
        << QByteArray("lo.csv: magic square of order 3, sum 15 (normal, associative); not pandiagonal, as required\n"
                      "largest.csv: magic square of order 3, sum 27670116110564327421 (associative, pandiagonal, bimagic, trimagic)\n")
        << QByteArray() << 1;
    // After "--" a leading dash no longer makes an option, so -b.csv is a file, but a lone "-"
    // still means standard input.
    QTest::newRow("a name after --, and the first as --check's value")
        << QList<QByteArray>{"--check=lo.csv", "--", "-b.csv", "-"} << LoShu
        << "lo.csv: " + lo + "-b.csv: " + lo + "standard input: " + lo << QByteArray() << 0;
    // If names before the option were gathered after its own value, lo.csv would come first here.
    QTest::newRow("a file before --check, in the order given")
        << QList<QByteArray>{"semi.csv", "--check", "lo.csv", "-"} << LoShu
        << "semi.csv: " + semi + "lo.csv: " + lo + "standard input: " + lo << QByteArray() << 1;
    // A repeated name is checked again, not dropped as a duplicate.
    QTest::newRow("the same file twice") << QList<QByteArray>{"--check", "row.csv", "row.csv"} << QByteArray()
                                         << QByteArray("row.csv: not a magic square: row 3 sums to 13, not 15\n").repeated(2)
                                         << QByteArray() << 1;
}

void TestCheckVerdicts::severalFiles()
{
    // Each QFETCH must have the name and type of a column declared in the _data slot.
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, status);
    const Result result = squares_.run(arguments, input);
    // The output is compared before the status, as the first mismatch ends the test and the text
    // says more than a number.
    QCOMPARE(result.out, out);
    QCOMPARE(result.err, err);
    QCOMPARE(result.status, status);
}

void TestCheckVerdicts::jsonLines_data()
{
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("status");
    // The inside of the properties object with nothing true; the braces belong to the pieces
    // around it.
    const QByteArray none = R"("semi-magic":false,"magic":false,"normal":false,"associative":false,"pandiagonal":false,"most-perfect":false,"bimagic":false,"trimagic":false,"standard":false)";
    // The explanations are there although --explain is not given.
    QTest::newRow("magic, every field")
        << QList<QByteArray>{"--check", "lo.csv"}
        << QByteArray(R"({"file":"lo.csv","verdict":"magic","order":3,"sum":15,)"
                      R"("properties":{"semi-magic":true,"magic":true,"normal":true,"associative":true,"pandiagonal":false,"most-perfect":false,)"
                      R"("bimagic":false,"trimagic":false,"standard":false},)"
                      R"("fault":null,"explain":["not pandiagonal: the broken diagonal from row 1, column 2 down to the right sums to 24, not 15",)"
                      R"("not most-perfect: its order 3 is not a multiple of 4","not bimagic: the squares of row 2 sum to 83, not 101",)"
                      R"("not trimagic: it is not bimagic",)"
                      R"j("not in standard form: the corner in row 1, column 3 (2) is smaller than the top-left one (4))j"
                      R"j("],"missing":[],"status":0})j"
                      "\n")
        << 0;
    // Order and sum are null, not 0, when there is no square. Unlike the text output, JSON has a
    // line for the unreadable file too, so lines and files match one to one.
    QTest::newRow("no square, and a file that cannot be read")
        << QList<QByteArray>{"--check", "bad.csv", "nothing.csv"}
        << QByteArray(R"({"file":"bad.csv","verdict":"not a square","order":null,"sum":null,"properties":{)" + none +
                      R"(},"fault":"line 2: \"a\" is not a number","explain":[],"missing":[],"status":1})"
                      "\n"
                      R"({"file":"nothing.csv","verdict":"unreadable","order":null,"sum":null,"properties":{)" +
                      none + R"(},"fault":"No such file or directory","explain":[],"missing":[],"status":1})"
                             "\n")
        << 1;
    // Standard input keeps its name "-" here, where the text says "standard input". Of the two
    // required properties only the one not met is listed as missing; the verdict stays magic while
    // the status turns to 1.
    QTest::newRow("what --require misses")
        << QList<QByteArray>{"--check", "-", "--require", "most-perfect,normal"}
        << QByteArray(R"({"file":"-","verdict":"magic","order":3,"sum":15,)"
                      R"("properties":{"semi-magic":true,"magic":true,"normal":true,"associative":true,"pandiagonal":false,"most-perfect":false,)"
                      R"("bimagic":false,"trimagic":false,"standard":false},)"
                      R"("fault":null,"explain":["not pandiagonal: the broken diagonal from row 1, column 2 down to the right sums to 24, not 15",)"
                      R"("not most-perfect: its order 3 is not a multiple of 4","not bimagic: the squares of row 2 sum to 83, not 101",)"
                      R"("not trimagic: it is not bimagic",)"
                      R"j("not in standard form: the corner in row 1, column 3 (2) is smaller than the top-left one (4))j"
                      R"j("],"missing":["most-perfect"],"status":1})j"
                      "\n")
        << 1;
    // The sum is 3 x -9223372036854775808, a plain JSON number with no rounding. A corner equal to
    // the top-left one already rules out standard form. The raw strings with the delimiter j can
    // hold the )" of this text, which would end a plain one.
    QTest::newRow("sums beyond 64 bits, exactly")
        << QList<QByteArray>{"--check", "smallest.csv"}
        << QByteArray(R"({"file":"smallest.csv","verdict":"magic","order":3,"sum":-27670116110564327424,)"
                      R"("properties":{"semi-magic":true,"magic":true,"normal":false,"associative":true,"pandiagonal":true,"most-perfect":false,)"
                      R"("bimagic":true,"trimagic":true,"standard":false},)"
                      R"("fault":null,"explain":["not normal: -9223372036854775808, in row 1, column 1, is not a number from 1 to 9",)"
                      R"("not most-perfect: its order 3 is not a multiple of 4",)"
                      R"j("not in standard form: the corner in row 1, column 3 (-9223372036854775808) is as small as the top-left )j"
                      R"j(one (-9223372036854775808)"],"missing":[],"status":0})j"
                      "\n")
        << 0;
    // The controls are escaped, C1 and DEL too, so that the line cannot act on a terminal.
    QTest::newRow("a name of UTF-8 with controls")
        << QList<QByteArray>{"--check", ControlsName} << R"({"file":")" + QByteArray("\xc3\xbc") + R"(\n\u001b[31m\"\\.csv","verdict":"magic")"
        << 0;
    // JSON text must be valid Unicode, so the name appears in shell quoting, its odd bytes in
    // octal: e9 is 351 and ff is 377. The backslashes of that quoting are doubled again by JSON.
    QTest::newRow("a name with bytes that are no UTF-8, as the text line shows it")
        << QList<QByteArray>{"--check", NoUtf8Name} << QByteArray(R"({"file":"'caf'$'\\351'' '$'\\377''.csv'","verdict":"magic")") << 0;
}

void TestCheckVerdicts::jsonLines()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QByteArray, json);
    QFETCH(int, status);
    // The input is given to each row, though only the one naming "-" uses it.
    const Result result = squares_.run(arguments + QList<QByteArray>{"--json"}, LoShu);
    // Where the name of a file that cannot be read is said, as always.
    QCOMPARE(result.err, arguments.contains(QByteArray("nothing.csv")) ? QByteArray("kelvane: nothing.csv: No such file or directory\n")
                                                           : QByteArray());
    // A beginning is enough because the rows about file names stop after the verdict; the others
    // give their lines whole, up to the newline.
    QVERIFY2(result.out.startsWith(json), result.out.constData());
    QCOMPARE(result.status, status);
    // --explain changes nothing: the explanations are always given.
    QCOMPARE(squares_.run(arguments + QList<QByteArray>{"--explain", "--json"}, LoShu).out, result.out);
}

void TestCheckVerdicts::jsonReadBy_data()
{
    // The name serves both to find the program and to choose the script for it.
    QTest::addColumn<QString>("tool");
    QTest::newRow("python3 json") << QStringLiteral("python3");
    QTest::newRow("jq") << QStringLiteral("jq");
}

void TestCheckVerdicts::jsonReadBy()
{
    QFETCH(QString, tool);
    // The order here is the order of the expected list below; a file added to one needs its line
    // in the other.
    const QList<QByteArray> files = {"lo.csv", "semi.csv", "row.csv", "bad.csv", "nothing.csv",
                                     "largest.csv", "-", ControlsName, NoUtf8Name};
    // Standard input is the semi-magic square, so "-" cannot be mistaken for lo.csv. Requiring
    // "normal" fills the missing field for some files and leaves it empty for others.
    const Result result = squares_.run(QList<QByteArray>{"--check"} + files + QList<QByteArray>{"--json", "--require", "normal"}, SemiMagic);
    QCOMPARE(result.status, 1);
    // One of the names contains a newline; left unescaped, it would make one line too many.
    QCOMPARE(result.out.count('\n'), files.size());
    const bool python = tool == u"python3";
    // With -r jq prints its joined string bare; otherwise it would come quoted, with the tabs
    // escaped.
    const Read read = python ? readWith(tool, {QStringLiteral("-c"), QString::fromUtf8(PythonReader)}, result.out)
                             : readWith(tool, {QStringLiteral("-r"), QString::fromUtf8(JqReader)}, result.out);
    if (!read.ran)
        QSKIP(qPrintable(tool + QStringLiteral(" is not installed (setup.sh installs it)")));
    // A failed assertion in the Python script exits with a status other than 0, and its message on
    // standard error is shown here.
    QVERIFY2(read.status == 0, read.err.constData());
    // Names are compared encoded, since a newline in one would break up the lines: lo.csv is
    // 6c6f2e637376 from Python and bG8uY3N2 from jq.
    const auto file = [&](const QByteArray& name) { return python ? name.toHex() : name.toBase64(); };
    // Everything after the name. The two tabs before the final 0 enclose an empty missing field,
    // as this square is normal.
    const QByteArray lo = "magic\t3\t15\tsemi-magic,magic,normal,associative\tNone\t"
                          "not pandiagonal: the broken diagonal from row 1, column 2 down to the right sums to 24, not 15|"
                          "not most-perfect: its order 3 is not a multiple of 4|not bimagic: the squares of row 2 sum to 83, not 101|not trimagic: it is not bimagic|"
                          "not in standard form: the corner in row 1, column 3 (2) is smaller than the top-left one (4)\t\t0";
    // Used for semi.csv and for "-", which hold the same square. The status is 1 with nothing
    // missing: not being magic is enough to fail.
    const QByteArray semiVerdict = "semi-magic\t3\t15\tsemi-magic,normal\t"
                                   "the diagonal from the top left sums to 18, not 15\t"
                                   "not associative: it is not magic|not pandiagonal: it is not magic|"
                                   "not most-perfect: it is not magic|not bimagic: it is not magic|"
                                   "not trimagic: it is not magic|not in standard form: it is not magic\t\t1";
    // In the order of the files. For largest.csv the jq script prints "large", as a double no
    // longer holds all whole numbers beyond 2^53. The name that is no UTF-8 is expected in its
    // quoted form, since that is what the JSON carries.
    QList<QByteArray> expected = {
        file("lo.csv") + '\t' + lo,
        file("semi.csv") + '\t' + semiVerdict,
        file("row.csv") + "\tnot magic\t3\t15\t\trow 3 sums to 13, not 15\tnot normal: 4 occurs more than once, and 6 not at "
                          "all|not associative: it is not magic|not pandiagonal: it is not magic|not most-perfect: it is not "
                          "magic|not bimagic: it is not magic|not trimagic: it is not magic|not in standard form: it is not "
                          "magic\tnormal\t1",
        file("bad.csv") + "\tnot a square\tNone\tNone\t\tline 2: \"a\" is not a number\t\tnormal\t1",
        file("nothing.csv") + "\tunreadable\tNone\tNone\t\tNo such file or directory\t\tnormal\t1",
        file("largest.csv") + "\tmagic\t3\t" + (python ? "27670116110564327421" : "large") +
            "\tsemi-magic,magic,associative,pandiagonal,bimagic,trimagic\tNone\tnot normal: 9223372036854775807, in row 1, "
            "column 1, is not a number from 1 to 9|not most-perfect: its order 3 is not a multiple of 4|not in standard form: the "
            "corner in row 1, column 3 (9223372036854775807) is as small as the top-left one (9223372036854775807)\tnormal\t1",
        file("-") + '\t' + semiVerdict,
        file(ControlsName) + '\t' + lo,
        file("'caf'$'\\351'' '$'\\377''.csv'") + '\t' + lo,
    };
    // Python prints a null as None, jq as null. The tab in front limits the change to the start of
    // a field.
    if (!python)
        for (QByteArray& line : expected)
            line.replace("\tNone", "\tnull");
    // The output ends in a newline, so split() leaves an empty last element, which the expected
    // list gets too.
    QCOMPARE(read.out.split('\n'), expected << QByteArray());
}

void TestCheckVerdicts::aFullStandardOutputEndsTheRun()
{
    // Verdicts that cannot be written are lost: the run ends at the first, with one line, and
    // checks no more files (the missing one at the end would be named).
    faults::Tmpfs disk("size=16k");
    MOUNT_OR_SKIP(disk);
    QList<QByteArray> arguments = {"--check"};
    // One line of JSON for lo.csv takes some 600 bytes, so 200 of them come to about 120,000, far
    // more than the 16 KB disk holds.
    for (int k = 0; k < 200; ++k)
        arguments << "lo.csv";
    arguments << "nothing.csv" << "--json";
    program::Run how;
    how.arguments = arguments;
    // Only the output is on the small disk; the squares stay in their own folder and remain
    // readable.
    how.outputFile = disk.filePath(QStringLiteral("verdicts.jsonl"));
    const Result result = squares_.run(how);
    // An exact comparison: a message repeated for later lines, or one about nothing.csv, would
    // fail it.
    QCOMPARE(result.err, QByteArray("kelvane: standard output: No space left on device\n"));
    QCOMPARE(result.status, 1);
    const QByteArray written = testsupport::readFile(how.outputFile);
    // About half the disk, to show that the run wrote many verdicts before it failed and did not
    // stop at the start.
    QVERIFY(written.size() > 8000);
    // Whole lines, but perhaps the last.
    QVERIFY(written.startsWith(squares_.run({"--check", "lo.csv", "--json"}).out));
    // Comes after the file has been read, because what a tmpfs holds is gone once it is unmounted.
    QVERIFY(disk.unmount());
}

FAULTS_APPLESS_TEST_MAIN(TestCheckVerdicts)

#include "test_check_verdicts.moc"
