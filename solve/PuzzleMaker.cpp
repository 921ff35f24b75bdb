#include "solve/PuzzleMaker.h"

#include "solve/Completion.h"
#include "solve/Givens.h"

#include <limits>
#include <random>

namespace solve {
namespace {

// Whether the square with these cells blank still has its one completion, where it had it with the
// cell given: any other completion would hold another number in that cell, or it would complete the
// puzzle before it too. nullopt when stopped.
std::optional<bool> stillUnique(int n, std::span<const std::int32_t> square, const std::vector<bool>& blank, int cell,
                                SearchStop& stop, const Strategy& strategy)
{
    Givens givens(n, Rules{}, true);
    std::vector<std::int64_t> numbers(static_cast<std::size_t>(n));
    std::vector<int> blanks;
    std::size_t cellBlank = 0;
    for (int r = 0; r < n; ++r) {
        blanks.clear();
        for (int c = 0; c < n; ++c) {
            const auto k = static_cast<std::size_t>(r) * static_cast<std::size_t>(n) + static_cast<std::size_t>(c);
            numbers[static_cast<std::size_t>(c)] = blank[k] ? 0 : square[k];
            if (static_cast<int>(k) == cell)
                cellBlank = givens.blanks().size() + blanks.size();
            if (blank[k])
                blanks.push_back(c);
        }
        givens.addRow(r, numbers, blanks);
    }
    const Completions other = complete(givens, 1, stop, strategy, Avoided{cellBlank, square[static_cast<std::size_t>(cell)]});
    if (stop.stopped())
        return std::nullopt;
    // A proof past its budget (above ProvenOrder) is none: the cell stays given.
    return other.finished && other.count == 0;
}

}  // namespace

std::vector<int> shuffledCells(int count, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::vector<int> cells(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k)
        cells[static_cast<std::size_t>(k)] = k;
    for (int k = count - 1; k > 0; --k) {
        // Uniform below k + 1: draws past the last whole multiple of k + 1 are drawn again.
        const std::uint64_t bound = static_cast<std::uint64_t>(k) + 1;
        const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % bound;
        std::uint64_t draw;
        do
            draw = random();
        while (draw >= limit);
        std::swap(cells[static_cast<std::size_t>(k)], cells[static_cast<std::size_t>(draw % bound)]);
    }
    return cells;
}

Puzzle makePuzzle(int n, std::span<const std::int32_t> square, std::uint64_t seed, std::optional<int> wanted,
                  SearchStop& stop, const Strategy& strategy)
{
    Puzzle puzzle;
    puzzle.blank.assign(square.size(), false);
    stop.budgetNodes(n > ProvenOrder ? ProofBudget : 0);
    for (const int cell : shuffledCells(static_cast<int>(square.size()), seed)) {
        if (wanted && puzzle.blanks >= *wanted)
            break;
        puzzle.blank[static_cast<std::size_t>(cell)] = true;
        const std::optional<bool> unique = stillUnique(n, square, puzzle.blank, cell, stop, strategy);
        if (!unique) {
            puzzle.blank[static_cast<std::size_t>(cell)] = false;
            stop.budgetNodes(0);
            return puzzle;
        }
        if (*unique)
            ++puzzle.blanks;
        else
            puzzle.blank[static_cast<std::size_t>(cell)] = false;
    }
    stop.budgetNodes(0);
    puzzle.reached = !wanted || puzzle.blanks >= *wanted;
    return puzzle;
}

}  // namespace solve
