#pragma once

// The messages the program shows, as the dialog seam records them.

#include "forms/DialogSeam.h"
#include "forms/Interaction.h"

#include <QTest>
#include <vector>

using Message = forms::DialogSeam::Message;
using Messages = std::vector<Message>;

namespace expected {

namespace Style = forms::MsgBoxStyle;

inline const Message Completion{QStringLiteral("計算が終了しました。"), Style::Information, QStringLiteral("計算終了")};
inline const Message OutOfMemory{QStringLiteral("メモリが足りません。"), Style::OkOnly, QStringLiteral("実行エラー")};
inline const Message DiskFull{QStringLiteral("空き容量が足りません。"), Style::OkOnly, QStringLiteral("保存エラー")};
inline const Message Undetermined{QStringLiteral("原因不明のエラーです。"), Style::OkOnly, QStringLiteral("実行エラー")};
inline const Message RefusedName{QStringLiteral("ファイル名が不正です。"), Style::Critical, QStringLiteral("保存エラー")};
inline const Message SettingsNotSaved{
    QStringLiteral("設定ファイル set.ini に書き込めません。変更はこの実行の間だけ有効です。"), Style::Critical,
    QStringLiteral("保存エラー")};

// Save As's question for the last square, of order n.
inline Message confirmation(int n)
{
    return {QStringLiteral("%1×%1の魔法陣を保存しますか？").arg(n), Style::YesNo, QStringLiteral("保存確認")};
}

inline Message inputError(const QString& text)
{
    return {text, Style::Critical, QStringLiteral("入力エラー")};
}

}  // namespace expected

namespace QTest {
template <>
inline char* toString(const Messages& messages)
{
    QStringList shown;
    for (const Message& m : messages)
        shown << QStringLiteral("%1 [%2, %3]").arg(m.text).arg(m.style).arg(m.title);
    return qstrdup(shown.join(QStringLiteral(" / ")).toUtf8().constData());
}
}  // namespace QTest

Q_DECLARE_METATYPE(Message)
