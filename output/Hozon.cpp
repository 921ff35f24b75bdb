#include "output/Hozon.h"

#include "core/ColorText.h"
#include "core/FileReplacement.h"
#include "core/HtmlPage.h"
#include "core/RowFormats.h"
#include "core/RuntimeError.h"
#include "forms/Interaction.h"

#include <QFile>

namespace Hozon {
namespace {

using core::RuntimeError;

// A hex box's text as the page's colour; a text that is no colour refuses the page.
std::string htmlColor(const QLineEdit* box)
{
    const std::optional<core::ColorValue> value = core::parseColorText(box->text());
    if (!value)
        throw RuntimeError(core::ErrorNumber::TypeMismatch);
    return core::htmlColor(*value);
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

    // Everything that can still refuse the page is settled before anything is written.
    std::string head;
    if (!csv) {
        const std::string background = htmlColor(form.ColorHa2);
        const std::string text = htmlColor(form.ColorMo2);
        head = core::htmlHead(n, background, text);
    }

    // The old file keeps its name until the new one is whole; any failure drops the new one.
    core::FileReplacement out(QFile::encodeName(path));
    if (csv)
        core::writeCsv(out.fd(), Houjin, n);
    else
        core::writeHtml(out.fd(), Houjin, n, head);
    out.commit();
}

}  // namespace Hozon
