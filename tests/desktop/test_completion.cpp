// The shell completions as the shells run them: bash with bash-completion loaded, calling the
// completion function as programmable completion calls it, and an interactive zsh on a
// pseudo-terminal of its own, typed a line and a Tab. Both offer the options kelvane --help
// lists, the methods of the table --method reads, the formats, and file names where a file is
// asked for.

#include "core/MagicSquare.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString Here = QStringLiteral(KELVANE_TESTS_DIR);
const QString Completions = QStringLiteral(KELVANE_COMPLETIONS_DIR);

// What the shell offers for the last word of the line, typed in the folder, with the built
// program first on PATH, as an installed one would be.
QStringList offered(const QString& shell, const QString& line, const QString& folder)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PATH"_s, QFileInfo(QStringLiteral(KELVANE_EXECUTABLE)).path() + u':' +
                                      environment.value(u"PATH"_s, u"/usr/bin:/bin"_s));
    environment.insert(u"TERM"_s, u"xterm"_s);
    environment.remove(u"DISPLAY"_s);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    if (shell == u"bash")
        process.start(u"bash"_s, {u"--norc"_s, u"--noprofile"_s, Here + u"/complete.bash"_s,
                                  Completions + u"/kelvane.bash"_s, line});
    else
        process.start(u"zsh"_s, {u"-f"_s, Here + u"/complete.zsh"_s, Completions, folder, line});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {u"(%1 failed: %2)"_s.arg(shell, QString::fromUtf8(process.readAllStandardError()))};
    QStringList words;
    for (const QByteArray& word : process.readAllStandardOutput().split('\n'))
        if (!word.isEmpty())
            words << QString::fromUtf8(word).remove(QRegularExpression(u"=$"_s));  // bash offers "--order="
    return words;
}

QStringList methodNames()
{
    QStringList names;
    for (const core::MagicSquare::Method method : core::MagicSquare::Methods)
        names << QString::fromLatin1(core::MagicSquare::methodName(method));
    return names;
}

// The long options kelvane --help lists.
QStringList helpOptions()
{
    QProcess help;
    help.start(QStringLiteral(KELVANE_EXECUTABLE), {u"--help"_s});
    help.waitForFinished();
    QStringList options;
    static const QRegularExpression option(u"^ +(-., )?(--[a-z-]+)"_s, QRegularExpression::MultilineOption);
    for (auto match = option.globalMatch(QString::fromUtf8(help.readAllStandardOutput())); match.hasNext();)
        options << match.next().captured(2);
    options.removeDuplicates();
    return options;
}

}  // namespace

class TestCompletion : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void completes_data();
    void completes();

private:
    QTemporaryDir folder_;
};

void TestCompletion::initTestCase()
{
    // The user's files: the ones a file is asked for may take, and a folder.
    testsupport::writeFile(folder_.filePath(u"square.csv"_s), "1\n");
    testsupport::writeFile(folder_.filePath(u"notes.txt"_s), "a note\n");
    testsupport::writeFile(folder_.filePath(u"a b.htm"_s), "<table>\n");
    QVERIFY(QDir(folder_.path()).mkdir(u"squares"_s));
    QVERIFY(QFileInfo::exists(u"/usr/share/bash-completion/bash_completion"_s));
    QVERIFY(helpOptions().size() >= 15);
}

void TestCompletion::completes_data()
{
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("expected");    // each of these is offered
    QTest::addColumn<QStringList>("unexpected");  // none of these is
    const QStringList files{u"square.csv"_s, u"notes.txt"_s, u"squares"_s};
    const QStringList formats{u"csv"_s, u"html"_s, u"png"_s};
    for (const QString& shell : {u"bash"_s, u"zsh"_s}) {
        const auto row = [&](const char* name, const QString& line, const QStringList& expected,
                             const QStringList& unexpected) {
            QTest::addRow("%s: %s", qPrintable(shell), name) << shell << line << expected << unexpected;
        };
        row("every option", u"kelvane --"_s, helpOptions(), files);
        row("an option begun", u"kelvane --me"_s, {u"--method"_s}, {u"--order"_s, u"--check"_s});
        row("options after others", u"kelvane -n 5 --pro"_s, {u"--progress"_s}, {u"--order"_s});
        row("every method", u"kelvane -m "_s, methodNames(), files + formats);
        row("a method begun", u"kelvane --method=p"_s, {u"pandiagonal"_s}, {u"walk"_s, u"most-perfect"_s});
        row("a method after the order", u"kelvane -n 8 --method mo"_s, {u"most-perfect"_s}, {u"walk"_s});
        row("every format", u"kelvane -f "_s, formats, files + methodNames());
        row("a format begun", u"kelvane --format=h"_s, {u"html"_s}, {u"csv"_s, u"png"_s});
        row("a file to write", u"kelvane -n 5 -o sq"_s, {u"square.csv"_s, u"squares"_s}, {u"notes.txt"_s});
        row("a file to write, attached", u"kelvane -n 5 --output=n"_s, {u"notes.txt"_s}, {u"square.csv"_s});
        row("a file with a blank", u"kelvane -n 5 -o a"_s, {u"a b.htm"_s}, {u"square.csv"_s});
        row("a file to check", u"kelvane --check "_s, files, formats + methodNames());
        row("more files to check", u"kelvane --check square.csv n"_s, {u"notes.txt"_s}, {u"square.csv"_s});
        row("no file for a number", u"kelvane --size "_s, {}, files + formats + methodNames());
    }
}

void TestCompletion::completes()
{
    QFETCH(QString, shell);
    QFETCH(QString, line);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, unexpected);
    QStringList words = offered(shell, line, folder_.path());
    // zsh offers a name with a blank as the user types it, quoted, and as it is.
    words.replaceInStrings(u"\\ "_s, u" "_s);
    for (const QString& word : expected)
        QVERIFY2(words.contains(word), qPrintable(u"%1 not offered: %2"_s.arg(word, words.join(u' '))));
    for (const QString& word : unexpected)
        QVERIFY2(!words.contains(word), qPrintable(u"%1 offered: %2"_s.arg(word, words.join(u' '))));
}

QTEST_GUILESS_MAIN(TestCompletion)
#include "test_completion.moc"
