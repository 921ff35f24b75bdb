#include "core/SquareFile.h"

#include "core/Digits.h"
#include "core/FileOutput.h"
#include "core/HtmlPage.h"

#include <algorithm>
#include <utility>

namespace core {
namespace {

void writeText(int fd, std::string_view text, const WrittenBytes& written)
{
    if (text.empty())
        return;
    writeAll(fd, text.data(), text.size());
    if (written)
        written(text.size());
}

}  // namespace

SquareFile::SquareFile(SquareSource source, const RowFormat& format, std::string head, std::string_view tail)
    : source_(std::move(source)), format_(&format), head_(std::move(head)), tail_(tail)
{
}

SquareFile SquareFile::csv(int n)
{
    return csv(n, MagicSquare::defaultMethod(n));
}

SquareFile SquareFile::csv(int n, MagicSquare::Method method)
{
    return csv(SquareSource(SquareRecipe{.order = n, .method = method, .sum = {}, .seed = {}}));
}

SquareFile SquareFile::csv(SquareSource source)
{
    return SquareFile(std::move(source), CsvRow, {}, {});
}

SquareFile SquareFile::html(int n, std::string_view background, std::string_view text)
{
    return html(n, MagicSquare::defaultMethod(n), background, text);
}

SquareFile SquareFile::html(int n, MagicSquare::Method method, std::string_view background, std::string_view text)
{
    return html(SquareSource(SquareRecipe{.order = n, .method = method, .sum = {}, .seed = {}}), background, text);
}

SquareFile SquareFile::html(SquareSource source, std::string_view background, std::string_view text)
{
    std::string head = htmlHead(source.order(), background, text);
    return SquareFile(std::move(source), HtmlRow, std::move(head), htmlTail());
}

std::uint64_t SquareFile::bytes() const
{
    const int order = source_.order();
    const auto n = static_cast<std::uint64_t>(order);
    const std::uint64_t cellText = format_->cellBytes - Digits::MaxPlain;
    const std::uint64_t text = head_.size() + n * format_->rowBytes + n * n * cellText + tail_.size();
    // CSV's last cell takes a space for its sign only when it is not negative.
    std::uint64_t negativeLast = 0;
    if (format_ == &CsvRow && source_.smallest() < 0)
        for (int i = 0; i < order; ++i)
            negativeLast += source_.cell(i, order - 1) < 0 ? 1 : 0;
    return text + source_.plainDigits() - negativeLast;
}

void SquareFile::write(int fd, const WrittenBytes& written) const
{
    writeText(fd, head_, written);
    writeRows(fd, source_.order(), SquareRows(source_), *format_, written);
    writeText(fd, tail_, written);
}

}  // namespace core
