#include "settings/Set.h"

#include "core/ColorText.h"
#include "core/FileOutput.h"
#include "core/FileReplacement.h"
#include "core/RuntimeError.h"
#include "core/SetLines.h"
#include "forms/Interaction.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Bytes past this never matter: a settings file is four short lines.
constexpr std::size_t MostRead = 64 * 1024;

// Where the folder takes no new file, the file is rewritten where it is: the new lines over the
// start in one write, then the length cut. A kill in between leaves the four new lines followed by
// what was there, and lines after the fourth are never read.
void rewriteInPlace(const QByteArray& path, const std::string& bytes)
{
    if (core::replaceableName(path) != core::NameKind::RegularFile)
        throw core::RuntimeError(core::ErrorNumber::PermissionDenied);
    const int fd = ::open(path.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        core::throwErrno();
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw core::RuntimeError(core::ErrorNumber::PathFileAccess);
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), 0);
    if (written < 0)
        core::throwErrno();
    if (static_cast<std::size_t>(written) != bytes.size())
        throw core::RuntimeError(core::ErrorNumber::DiskFull);
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || ::fdatasync(fd) != 0)
        core::throwErrno();
}

// Replaces the file whole through a new file in the same folder, so a failure or a kill never
// leaves a cut-off file behind. It is small, so it is also synced before it takes the name.
bool writeWhole(const QByteArray& path, const std::string& bytes)
{
    try {
        try {
            core::FileReplacement out(path);
            core::writeAll(out.fd(), bytes.data(), bytes.size());
            if (::fdatasync(out.fd()) != 0)
                core::throwErrno();
            out.commit();
        } catch (const core::FolderRefusesNewFiles&) {
            rewriteInPlace(path, bytes);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

struct FileStart {
    QByteArray bytes;
    bool cut;  // the file goes on past them
};

// The first bytes of the file, or nothing where it is missing or is not a regular file (a folder,
// a FIFO or a device is never waited on or read).
std::optional<FileStart> readStart(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    QByteArray bytes(MostRead + 1, Qt::Uninitialized);
    qsizetype size = 0;
    while (size < bytes.size()) {
        const ssize_t done = ::read(fd, bytes.data() + size, static_cast<std::size_t>(bytes.size() - size));
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return std::nullopt;
        if (done == 0)
            break;
        size += done;
    }
    const bool cut = size > static_cast<qsizetype>(MostRead);
    bytes.truncate(std::min<qsizetype>(size, MostRead));
    return FileStart{bytes, cut};
}

}  // namespace

Set::Set(Form1Controls& form) : form_(form), path_(QDir::current().absoluteFilePath(QStringLiteral("set.ini"))) {}

void Set::SetWrite()
{
    if (applying_)
        return;
    // The boxes only ever hold hexadecimal digits, so every byte is ASCII.
    const std::string bytes = core::SetLines::compose(form_.ColorMo2->text().toStdString(),
                                                form_.ColorHa2->text().toStdString(),
                                                form_.Option1->isChecked(), form_.Check1->value());
    if (writeWhole(QFile::encodeName(path_), bytes)) {
        writeFailing_ = false;
        return;
    }
    if (std::exchange(writeFailing_, true))
        return;
    forms::MsgBox(QStringLiteral("設定ファイル set.ini に書き込めません。変更はこの実行の間だけ有効です。"),
                  forms::MsgBoxStyle::Critical, QStringLiteral("保存エラー"));
}

void Set::SetRead()
{
    std::optional<core::SetLines::Saved> saved;
    try {
        const std::optional<FileStart> start = readStart(QFile::encodeName(path_));
        if (!start)
            return;
        saved = core::SetLines::parse(std::string_view(start->bytes.constData(), start->bytes.size()), start->cut);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (!saved)
        return;

    // The controls' change handlers call SetWrite; it writes nothing until the last one is set.
    applying_ = true;
    const auto applied = qScopeGuard([this] { applying_ = false; });
    if (saved->colorMo)
        form_.ColorMo->setBackColor(*saved->colorMo);
    if (saved->colorHa)
        form_.ColorHa->setBackColor(*saved->colorHa);
    if (saved->option1.value_or(false))
        form_.Option1->setChecked(true);
    if (saved->check1)
        form_.Check1->setValue(*saved->check1);
    if (saved->colorMo)
        form_.ColorMo2->setText(core::colorText(form_.ColorMo->backColor()));
    if (saved->colorHa)
        form_.ColorHa2->setText(core::colorText(form_.ColorHa->backColor()));
}
