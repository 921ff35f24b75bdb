#include "output/Hozon.h"

#include "core/ColorText.h"
#include "core/HtmlPage.h"
#include "core/RowFormats.h"
#include "core/RuntimeError.h"
#include "forms/Interaction.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Hozon {
namespace {

using core::RuntimeError;
using core::throwErrno;

// A hex box's text as the page's colour; a text that is no colour refuses the page.
std::string htmlColor(const QLineEdit* box)
{
    const std::optional<core::ColorValue> value = core::parseColorText(box->text());
    if (!value)
        throw RuntimeError(core::ErrorNumber::TypeMismatch);
    return core::htmlColor(*value);
}

// The result file, closed on every way out.
class ResultFile {
public:
    explicit ResultFile(const QByteArray& path);
    ~ResultFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;

    int fd() const { return fd_; }

    // Closes it now, so that a write failure the system reports only at the close is not lost.
    void close()
    {
        if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR)
            throwErrno();
    }

private:
    int fd_;
};

ResultFile::ResultFile(const QByteArray& path)
    // Non-blocking only while opening: a FIFO without a reader then fails instead of hanging the
    // window. O_NOFOLLOW: a link that could not be removed is not written through.
    : fd_(::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666))
{
    if (fd_ < 0)
        throwErrno();
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(fd_);
        throw RuntimeError(core::errorNumberFromErrno(err));
    }
}

// Only a file or a link of that name goes; a folder or a device is left for the open to refuse.
// A failure is not reported: the open then either replaces the old content or fails itself.
void removeOld(const QByteArray& path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        ::unlink(path.constData());
}

}  // namespace

void HozonHoujin(int n, const core::Grid& Houjin, const Form1Controls& form)
{
    const QString path = form.CommonDialog1->FileName;
    form.Label3->setCaption(QStringLiteral("保存中"));
    forms::DoEvents();

    const QString ending = path.right(3);
    const bool csv = ending == u"csv";
    if (!csv && ending != u"htm") {
        forms::MsgBox(QStringLiteral("ファイル名が不正です。"), forms::MsgBoxStyle::Critical, QStringLiteral("保存エラー"));
        return;
    }

    // A grid that does not hold this square (a failed allocation leaves none) is never read.
    if (Houjin.empty() || n < 1 || n != Houjin.order())
        throw RuntimeError(core::ErrorNumber::SubscriptOutOfRange);

    // Everything that can still refuse the page is settled before the old file goes.
    std::string head;
    if (!csv) {
        const std::string background = htmlColor(form.ColorHa2);
        const std::string text = htmlColor(form.ColorMo2);
        head = core::htmlHead(n, background, text);
    }

    const QByteArray file = QFile::encodeName(path);
    removeOld(file);
    ResultFile out(file);
    if (csv)
        core::writeCsv(out.fd(), Houjin, n);
    else
        core::writeHtml(out.fd(), Houjin, n, head);
    out.close();
}

}  // namespace Hozon
