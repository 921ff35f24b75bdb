#pragma once

// Real faults for the tests of this folder: small and read-only file systems mounted in a mount
// namespace of the test's own, the files the process holds open, and folder snapshots.

#include <QApplication>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define KELVANE_FAULTS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVANE_FAULTS_ASAN 1
#endif
#endif

namespace faults {

#ifdef KELVANE_FAULTS_ASAN
inline constexpr bool AddressSanitizer = true;
#else
inline constexpr bool AddressSanitizer = false;
#endif

// Moves the process into a mount namespace of its own, whose mounts are private, so every mount a
// test makes is invisible outside and vanishes with the process, however it ends. Called first
// thing in main(), before any thread exists; where it fails (not root, no namespaces), Tmpfs says
// why.
void enterPrivateMountNamespace();

// A tmpfs mounted on a fresh temporary folder, unmounted again at the end.
class Tmpfs {
public:
    explicit Tmpfs(const char* options = "size=16k");
    ~Tmpfs();
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

    bool mounted() const { return mounted_; }
    // Why it could not be mounted.
    QString error() const { return error_; }
    QString path() const { return point_.path(); }
    QString filePath(const QString& name) const { return point_.filePath(name); }

    bool remountReadOnly();
    // Fails, and says why, while a file on it is open or it holds the current folder.
    bool unmount(QString* why = nullptr);

private:
    QTemporaryDir point_;
    bool mounted_ = false;
    QString error_;
};

// Writes zeros to a new file until the file system refuses for want of space; false if it never
// does within 64 MiB, or refuses for another reason.
bool fillUp(const QString& path);

// What each of the process's open descriptors refers to.
QStringList openFiles();
// The open descriptors that refer to something under the folder.
QStringList openFilesUnder(const QString& folder);

// Every entry under a folder, by relative path: a file's bytes, a link's target, or its kind.
QMap<QString, QByteArray> snapshot(const QString& folder);

// The bytes the heap hands out at this moment.
std::size_t liveHeapBytes();

}  // namespace faults

#define MOUNT_OR_SKIP(fs)                            \
    do {                                             \
        if (!(fs).mounted())                         \
            QSKIP(qPrintable((fs).error()));         \
    } while (false)

// QTEST_MAIN, in a private mount namespace.
#define FAULTS_TEST_MAIN(TestObject)                         \
    int main(int argc, char** argv)                          \
    {                                                        \
        faults::enterPrivateMountNamespace();                \
        QApplication app(argc, argv);                        \
        app.setAttribute(Qt::AA_Use96Dpi, true);             \
        TestObject tc;                                       \
        QTEST_SET_MAIN_SOURCE_PATH                           \
        return QTest::qExec(&tc, argc, argv);                \
    }
