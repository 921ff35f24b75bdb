#include "settings/Set.h"

#include "core/ColorText.h"
#include "core/SetLines.h"
#include "forms/Interaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>

#include <utility>

namespace {

// A file the user marked read-only is not replaced, even where the process could override the
// mark (root ignores the permission bits).
bool refusesWrites(const QFileInfo& file)
{
    constexpr auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return !file.isWritable() || !(file.permissions() & anyWrite);
}

// Replaces the file whole through a temporary file in the same folder, so a failing write never
// leaves a truncated file behind. A folder that takes no new files leaves only rewriting the
// file in place.
bool writeWhole(const QString& path, const QByteArray& bytes)
{
    const QFileInfo file(path);
    // exists() first: Qt reports an immutable file as missing once its writability has been asked.
    const bool exists = file.exists();
    if (exists && refusesWrites(file))
        return false;
    if (QFileInfo(file.absolutePath()).isWritable()) {
        QSaveFile out(path);
        // flush() before commit(): commit() alone can rename a file whose buffered write failed
        // (a full disk) over the old one and still report success.
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.flush() && out.commit();
    }
    if (!exists)
        return false;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = out.write(bytes) == bytes.size() && out.flush();
    out.close();
    return written && out.error() == QFileDevice::NoError;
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
    if (writeWhole(path_, QByteArray::fromStdString(bytes))) {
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
    QByteArray bytes;
    {
        QFile in(path_);
        if (!in.open(QIODevice::ReadOnly))
            return;
        bytes = in.readAll();
        if (in.error() != QFileDevice::NoError)
            return;
    }
    const std::optional<core::SetLines::Saved> saved = core::SetLines::parse(std::string_view(bytes.constData(), bytes.size()));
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
