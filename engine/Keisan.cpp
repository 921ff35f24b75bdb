#include "engine/Keisan.h"

#include "core/MagicSquare.h"
#include "core/RuntimeError.h"
#include "forms/Interaction.h"
#include "output/Hozon.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <algorithm>

namespace Style = forms::MsgBoxStyle;

std::optional<double> sizeTextValue(const QString& text)
{
    static const QRegularExpression number(QStringLiteral(R"(^\s*[+-]?(\d+(\.\d*)?|\.\d+)\s*$)"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    return text.trimmed().toDouble();
}

namespace {

// With progress on, the window is kept live at least this often, however slowly the caption moves.
constexpr qint64 PumpIntervalMs = 5;
// Cells filled between two looks at the clock: well under a millisecond of work.
constexpr std::int64_t CellsPerSlice = 1 << 16;

// ⌊100·d / N²⌋, the caption shown just before number d is placed.
std::int64_t progressBefore(std::int64_t d, std::int64_t cells)
{
    return 100 * d / cells;
}

// The first number whose caption is above `percent`.
std::int64_t firstNumberAbove(std::int64_t percent, std::int64_t cells)
{
    return ((percent + 1) * cells + 99) / 100;
}

class WalkingScope {
public:
    explicit WalkingScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~WalkingScope() { flag_ = false; }
    WalkingScope(const WalkingScope&) = delete;
    WalkingScope& operator=(const WalkingScope&) = delete;

private:
    bool& flag_;
};

}  // namespace

void Keisan::ReportFailure(int errorNumber)
{
    switch (errorNumber) {
    case core::ErrorNumber::OutOfMemory:
        forms::MsgBox(QStringLiteral("メモリが足りません。"), Style::OkOnly, QStringLiteral("実行エラー"));
        break;
    case core::ErrorNumber::DiskFull:
        forms::MsgBox(QStringLiteral("空き容量が足りません。"), Style::OkOnly, QStringLiteral("保存エラー"));
        break;
    default:
        forms::MsgBox(QStringLiteral("原因不明のエラーです。"), Style::OkOnly, QStringLiteral("実行エラー"));
        break;
    }
}

void Keisan::KeisanHoujin(const QString& size)
{
    try {
        const int n = static_cast<int>(*sizeTextValue(size));
        // The previous square stays until the new grid is had, so a failed allocation leaves a
        // square whose order still matches HoujinSize for Save As.
        Houjin = core::Grid::allocate(n);
        KeikaHyouji = form_.Check1->value() != 0;
        form_.Label3->setCaption(QStringLiteral("計算中"));
        HoujinSize = static_cast<std::int16_t>(n);
        walk(n);
        form_.M_F_A->setEnabled(true);
        Hozon::HozonHoujin(n, Houjin, form_);
    } catch (const std::exception& failure) {
        ReportFailure(core::errorNumberOf(failure));
    }
}

void Keisan::walk(int n)
{
    // Save As stays held back while the grid is half built.
    const WalkingScope scope(walking_);
    form_.M_F_A->setEnabled(false);
    forms::DoEvents();

    const std::int64_t cells = static_cast<std::int64_t>(n) * n;
    if (!KeikaHyouji) {
        core::MagicSquare::fill(Houjin);
        return;
    }

    // The caption takes each value of ⌊100·d/N²⌋ in order, and the window is let through every
    // time it changes and at least every few milliseconds; letting it through at every number
    // would cost far more than the walk itself.
    QElapsedTimer sincePump;
    sincePump.start();
    std::int64_t shown = -1;
    for (std::int64_t placed = 0; placed < cells;) {
        const std::int64_t percent = progressBefore(placed + 1, cells);
        if (percent != shown) {
            shown = percent;
            form_.Label3->setCaption(QString::number(percent));
            forms::DoEvents();
            sincePump.restart();
        } else if (sincePump.elapsed() >= PumpIntervalMs) {
            forms::DoEvents();
            sincePump.restart();
        }
        const std::int64_t end = std::min({cells, placed + CellsPerSlice, firstNumberAbove(percent, cells) - 1});
        core::MagicSquare::fillCells(Houjin, placed, end);
        placed = end;
    }
}
