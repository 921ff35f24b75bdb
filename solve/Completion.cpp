#include "solve/Completion.h"

#include "check/Properties.h"

#include <gecode/int.hh>
#include <gecode/search.hh>

#include <algorithm>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <unordered_map>

namespace solve {
namespace {

using check::decimal;

// A set of cells whose numbers must sum to a target: a line, or with the rules beyond the lines a
// cell and its mirror through the centre, a 2 x 2 block, or two cells N/2 apart along a diagonal.
struct Group {
    enum class Kind { Line, Mirror, Block, Half };
    Kind kind = Kind::Line;
    int index = 0;  // the line, or the group's first cell (row-major)
    __int128 target = 0;
    __int128 given = 0;      // the sum of its given cells
    std::vector<int> open;   // its blanks, by their index in Givens::blanks()
};

std::string cellName(Cell cell) { return check::cellName(cell.row, cell.column); }

// What the search is given: the givens, and what they leave open once every group with a single
// blank has fixed it.
class Problem {
public:
    explicit Problem(const Givens& givens);

    // The first fault of the given cells, if any: a line already past its sum or short of it,
    // a number outside 1 to N² or given twice, a pair or block that cannot sum as the rules want.
    std::optional<std::string> fault() const { return fault_; }

    // Fixes every blank that a group with one blank left decides, in turn; false where that
    // contradicts the givens or gives the avoided blank its avoided number.
    bool fixSingles(const std::optional<Avoided>& avoided);

    // The blanks still open after fixSingles, and the numbers left for them.
    const std::vector<int>& openBlanks() const { return openBlanks_; }
    std::vector<std::int64_t> numbersLeft() const;
    const std::vector<Group>& groups() const { return groups_; }
    const std::vector<__int128>& rests() const { return rest_; }
    const std::vector<int>& opens() const { return open_; }
    std::int64_t fixed(int blank) const { return value_[static_cast<std::size_t>(blank)]; }

private:
    std::vector<Cell> cellsOf(const Group& group) const;
    std::string nameOf(const Group& group) const;
    std::string termsOf(const Group& group) const;
    void addLines();
    void addRulesBeyondLines();
    void checkBounds();
    // The group with these cells; a fault where its cells are all given and miss the target.
    void addGroup(Group::Kind kind, int index, __int128 target, std::initializer_list<Cell> cells);
    int blankAt(Cell cell) const;

    const Givens& givens_;
    const int n_;
    const std::int64_t squared_;
    std::optional<std::string> fault_;
    std::vector<Group> groups_;
    std::unordered_map<std::int64_t, int> blankIndex_;  // by row-major cell, where the cells are held
    std::vector<std::int64_t> unused_;  // the numbers no given cell uses, ascending
    std::vector<bool> taken_;           // of unused_, fixed by fixSingles
    std::vector<std::vector<int>> groupsOf_;  // by blank
    std::vector<__int128> rest_;        // by group: what its open blanks must sum to
    std::vector<int> open_;             // by group: how many of its blanks are open
    std::vector<std::int64_t> value_;   // by blank: its number once fixed, else 0
    std::vector<int> openBlanks_;
};

Problem::Problem(const Givens& givens)
    : givens_(givens), n_(givens.order()), squared_(static_cast<std::int64_t>(givens.order()) * givens.order())
{
    const std::size_t blanks = givens.blanks().size();
    groupsOf_.resize(blanks);
    value_.assign(blanks, 0);
    // The numbers left: as many as there are blanks when no number is given twice.
    unused_ = givens.unused(blanks + 1);
    taken_.assign(unused_.size(), false);
    if (givens.holdsCells())
        for (std::size_t b = 0; b < blanks; ++b)
            blankIndex_.emplace(static_cast<std::int64_t>(givens.blanks()[b].row) * n_ + givens.blanks()[b].column,
                                static_cast<int>(b));

    addLines();
    if (givens.rules().beyondLines())
        addRulesBeyondLines();
    checkBounds();
    if (!fault_)
        fault_ = givens.numberFault();
    if (!fault_ && unused_.size() != blanks)
        fault_ = std::to_string(blanks) + " blanks for the " + std::to_string(unused_.size()) + " numbers left";
    if (!fault_ && givens.rules().mostPerfect && n_ % 4 != 0)
        fault_ = "a most-perfect square has an order divisible by 4, not " + std::to_string(n_);
    // No normal pandiagonal square has order 3 or 4k + 2, and no associative one order 4k + 2, as
    // the classical results on those squares say: a search would only prove it at length.
    const bool singlyEven = n_ % 4 == 2;
    if (!fault_ && (givens.rules().pandiagonal || givens.rules().mostPerfect) && (singlyEven || n_ == 3))
        fault_ = "a pandiagonal square has no order " + std::to_string(n_) + " (none of 3, nor of 4k + 2)";
    if (!fault_ && givens.rules().associative && singlyEven)
        fault_ = "an associative square has no order " + std::to_string(n_) + " (none of 4k + 2)";
    rest_.reserve(groups_.size());
    open_.reserve(groups_.size());
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        rest_.push_back(groups_[g].target - groups_[g].given);
        open_.push_back(static_cast<int>(groups_[g].open.size()));
        for (const int b : groups_[g].open)
            groupsOf_[static_cast<std::size_t>(b)].push_back(static_cast<int>(g));
    }
}

void Problem::addLines()
{
    const int n = n_;
    const __int128 sum = static_cast<__int128>(n) * (squared_ + 1) / 2;
    const bool broken = givens_.lines() > Line::count(n, false);
    const std::size_t first = groups_.size();
    for (int line = 0; line < givens_.lines(); ++line) {
        Group group{Group::Kind::Line, line, sum, givens_.lineSum(line), {}};
        group.open.reserve(static_cast<std::size_t>(givens_.lineBlanks(line)));
        groups_.push_back(std::move(group));
    }
    const std::vector<Cell>& blanks = givens_.blanks();
    for (std::size_t b = 0; b < blanks.size(); ++b) {
        const auto [r, c] = blanks[b];
        const auto in = [&](int line) { groups_[first + static_cast<std::size_t>(line)].open.push_back(static_cast<int>(b)); };
        in(Line::row(r));
        in(Line::column(n, c));
        if (r == c)
            in(Line::down(n));
        if (r + c == n - 1)
            in(Line::up(n));
        if (broken) {
            in(Line::brokenDown(n, (c - r + n) % n));
            in(Line::brokenUp(n, (r + c) % n));
        }
    }
    for (std::size_t g = first; g < groups_.size() && !fault_; ++g)
        if (groups_[g].open.empty() && groups_[g].given != sum)
            fault_ = check::lineName(n, groups_[g].index) + check::sumsTo(groups_[g].given, sum);
}

int Problem::blankAt(Cell cell) const
{
    const auto found = blankIndex_.find(static_cast<std::int64_t>(cell.row) * n_ + cell.column);
    return found == blankIndex_.end() ? -1 : found->second;
}

void Problem::addGroup(Group::Kind kind, int index, __int128 target, std::initializer_list<Cell> cells)
{
    Group group{kind, index, target, 0, {}};
    for (const Cell cell : cells) {
        const int blank = blankAt(cell);
        if (blank >= 0)
            group.open.push_back(blank);
        else
            group.given += givens_.cell(cell.row, cell.column);
    }
    if (!group.open.empty()) {
        groups_.push_back(std::move(group));
    } else if (group.given != target && !fault_) {
        fault_ = nameOf(group) + " sum to " + decimal(group.given) + ", not " + decimal(target);
    }
}

void Problem::addRulesBeyondLines()
{
    const int n = n_;
    const __int128 pair = static_cast<__int128>(squared_) + 1;
    if (givens_.rules().associative) {
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                const Cell cell{r, c};
                const Cell mirror{n - 1 - r, n - 1 - c};
                const int index = r * n + c;
                const int other = mirror.row * n + mirror.column;
                if (index < other)
                    addGroup(Group::Kind::Mirror, index, pair, {cell, mirror});
                else if (index == other)
                    addGroup(Group::Kind::Mirror, index, pair / 2, {cell});  // the centre of an odd order
            }
    }
    if (givens_.rules().mostPerfect && n % 4 == 0) {
        const int half = n / 2;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                const int down = (r + 1) % n;
                const int right = (c + 1) % n;
                addGroup(Group::Kind::Block, r * n + c, 2 * pair, {{r, c}, {r, right}, {down, c}, {down, right}});
                if (r < half)
                    addGroup(Group::Kind::Half, r * n + c, pair, {{r, c}, {r + half, (c + half) % n}});
            }
    }
}

std::vector<Cell> Problem::cellsOf(const Group& group) const
{
    const int n = n_;
    std::vector<Cell> cells;
    const Cell first{group.index / n, group.index % n};
    switch (group.kind) {
    case Group::Kind::Line: {
        const int line = group.index;
        for (int i = 0; i < n; ++i) {
            if (line < n)
                cells.push_back({line, i});
            else if (line < 2 * n)
                cells.push_back({i, line - n});
            else if (line == Line::down(n))
                cells.push_back({i, i});
            else if (line == Line::up(n))
                cells.push_back({i, n - 1 - i});
            else if (line < Line::brokenUp(n, 0))
                cells.push_back({i, (i + line - Line::brokenDown(n, 0)) % n});
            else
                cells.push_back({i, (line - Line::brokenUp(n, 0) - i + n) % n});
        }
        break;
    }
    case Group::Kind::Mirror:
        cells.push_back(first);
        if (first.row * n + first.column != (n - 1 - first.row) * n + (n - 1 - first.column))
            cells.push_back({n - 1 - first.row, n - 1 - first.column});
        break;
    case Group::Kind::Block:
        cells = {first, {first.row, (first.column + 1) % n}, {(first.row + 1) % n, first.column},
                 {(first.row + 1) % n, (first.column + 1) % n}};
        break;
    case Group::Kind::Half:
        cells = {first, {first.row + n / 2, (first.column + n / 2) % n}};
        break;
    }
    return cells;
}

std::string Problem::nameOf(const Group& group) const
{
    const int n = n_;
    const Cell first{group.index / n, group.index % n};
    switch (group.kind) {
    case Group::Kind::Line:
        return check::lineName(n, group.index);
    case Group::Kind::Mirror:
        if (cellsOf(group).size() == 1)
            return "the centre, " + cellName(first) + ", and its mirror through the centre, itself,";
        return cellName(first) + " and its mirror through the centre, " + cellName(cellsOf(group)[1]) + ",";
    case Group::Kind::Block:
        return "the 2 x 2 block from " + cellName(first);
    case Group::Kind::Half:
        return cellName(first) + " and the cell " + std::to_string(n / 2) + " down and over from it, " +
               cellName(cellsOf(group)[1]) + ",";
    }
    return {};
}

// "3 + 40", "3 + 40 and 2 blanks", "only blanks"; the given numbers by their sum where there are
// many of them or they are not held.
std::string Problem::termsOf(const Group& group) const
{
    const std::size_t blanks = group.open.size();
    const std::string after = blanks == 1 ? " and a blank" : " and " + std::to_string(blanks) + " blanks";
    const std::vector<Cell> cells = cellsOf(group);
    if (cells.size() == blanks)
        return "only blanks";
    if (!givens_.holdsCells() || cells.size() - blanks > 8)
        return "given numbers that sum to " + decimal(group.given) + after;
    std::string terms;
    for (const Cell cell : cells)
        if (blankAt(cell) < 0)
            terms += (terms.empty() ? "" : " + ") + std::to_string(givens_.cell(cell.row, cell.column));
    return terms + after;
}

// Each group's open blanks must take numbers left: at least the smallest of them, at most the
// largest.
void Problem::checkBounds()
{
    std::vector<__int128> smallest{0};
    for (const std::int64_t number : unused_)
        smallest.push_back(smallest.back() + number);
    for (const Group& group : groups_) {
        if (fault_)
            return;
        const std::size_t k = group.open.size();
        if (k == 0)
            continue;
        const bool line = group.kind == Group::Kind::Line;
        const auto has = [&] { return nameOf(group) + (line ? " has " : " have ") + termsOf(group); };
        const auto sumText = [&] { return (line ? "the sum " : "the sum of ") + decimal(group.target); };
        if (k > unused_.size()) {
            fault_ = has() + ", more blanks than numbers left";
            return;
        }
        const __int128 least = group.given + smallest[k];
        const __int128 most = group.given + smallest.back() - smallest[unused_.size() - k];
        if (least > group.target) {
            fault_ = has() + ", more than " + sumText() + " allows";
        } else if (most < group.target) {
            fault_ = has() + ", less than " + sumText() + " needs";
        } else if (k == 1) {
            const __int128 needed = group.target - group.given;
            if (!std::binary_search(unused_.begin(), unused_.end(), static_cast<std::int64_t>(needed)))
                fault_ = has() + ", which would be " + decimal(needed) + ", a number given already";
        }
    }
}

bool Problem::fixSingles(const std::optional<Avoided>& avoided)
{
    std::deque<int> single;
    for (std::size_t g = 0; g < groups_.size(); ++g)
        if (open_[g] == 1)
            single.push_back(static_cast<int>(g));
    while (!single.empty()) {
        const auto g = static_cast<std::size_t>(single.front());
        single.pop_front();
        if (open_[g] != 1)
            continue;
        int blank = -1;
        for (const int b : groups_[g].open)
            if (value_[static_cast<std::size_t>(b)] == 0)
                blank = b;
        const __int128 number = rest_[g];
        const auto at = std::lower_bound(unused_.begin(), unused_.end(), static_cast<std::int64_t>(std::clamp<__int128>(number, 0, squared_ + 1)));
        if (at == unused_.end() || *at != number || taken_[static_cast<std::size_t>(at - unused_.begin())])
            return false;
        if (avoided && avoided->blank == static_cast<std::size_t>(blank) && avoided->number == number)
            return false;
        taken_[static_cast<std::size_t>(at - unused_.begin())] = true;
        value_[static_cast<std::size_t>(blank)] = static_cast<std::int64_t>(number);
        for (const int h : groupsOf_[static_cast<std::size_t>(blank)]) {
            const auto k = static_cast<std::size_t>(h);
            rest_[k] -= number;
            if (--open_[k] == 1)
                single.push_back(h);
            else if (open_[k] == 0 && rest_[k] != 0)
                return false;
        }
    }
    for (std::size_t b = 0; b < value_.size(); ++b)
        if (value_[b] == 0)
            openBlanks_.push_back(static_cast<int>(b));
    return true;
}

std::vector<std::int64_t> Problem::numbersLeft() const
{
    std::vector<std::int64_t> left;
    for (std::size_t k = 0; k < unused_.size(); ++k)
        if (!taken_[k])
            left.push_back(unused_[k]);
    return left;
}

// The open blanks as Gecode's variables. Their numbers are kept shifted down by about N²/2, so that
// a line's sum of two of them fits the 32 bits of Gecode's integers at every order.
class Model : public Gecode::Space {
public:
    Model(const Problem& problem, std::int64_t shift, const Strategy& strategy, const std::optional<Avoided>& avoided)
    {
        const std::vector<int>& open = problem.openBlanks();
        std::vector<int> values;
        for (const std::int64_t number : problem.numbersLeft())
            values.push_back(static_cast<int>(number - shift));
        cells_ = Gecode::IntVarArray(*this, static_cast<int>(open.size()),
                                     Gecode::IntSet(Gecode::IntArgs(values)));
        std::unordered_map<int, int> variable;  // by blank
        for (std::size_t k = 0; k < open.size(); ++k)
            variable.emplace(open[k], static_cast<int>(k));

        using Distinct = Strategy::Distinct;
        const Gecode::IntPropLevel level = strategy.distinct == Distinct::Domain   ? Gecode::IPL_DOM
                                           : strategy.distinct == Distinct::Bounds ? Gecode::IPL_BND
                                                                                   : Gecode::IPL_VAL;
        Gecode::distinct(*this, cells_, level);
        if (avoided && variable.contains(static_cast<int>(avoided->blank)))
            Gecode::rel(*this, cells_[variable.at(static_cast<int>(avoided->blank))], Gecode::IRT_NQ,
                        static_cast<int>(avoided->number - shift));
        constexpr __int128 Most = Gecode::Int::Limits::max;
        for (std::size_t g = 0; g < problem.groups().size(); ++g) {
            const int count = problem.opens()[g];
            if (count == 0)
                continue;
            Gecode::IntVarArgs terms;
            for (const int b : problem.groups()[g].open)
                if (problem.fixed(b) == 0)
                    terms << cells_[variable.at(b)];
            const __int128 rest = problem.rests()[g] - static_cast<__int128>(count) * shift;
            if (rest > Most || rest < -Most)
                throw std::range_error("a line's blanks sum past the solver's 32-bit integers");
            Gecode::linear(*this, terms, Gecode::IRT_EQ, static_cast<int>(rest));
        }
        using Branching = Strategy::Branching;
        switch (strategy.branching) {
        case Branching::FewestValues:
            Gecode::branch(*this, cells_, Gecode::INT_VAR_SIZE_MIN(), Gecode::INT_VAL_MIN());
            break;
        case Branching::InOrder:
            Gecode::branch(*this, cells_, Gecode::INT_VAR_NONE(), Gecode::INT_VAL_MIN());
            break;
        case Branching::MostFailures:
            Gecode::branch(*this, cells_, Gecode::INT_VAR_AFC_SIZE_MAX(), Gecode::INT_VAL_MIN());
            break;
        }
    }

    Model(Model& other) : Gecode::Space(other) { cells_.update(*this, other.cells_); }
    Gecode::Space* copy() override { return new Model(*this); }

    std::int64_t number(std::size_t k, std::int64_t shift) const { return cells_[static_cast<int>(k)].val() + shift; }

private:
    Gecode::IntVarArray cells_;
};

// Gecode asks at every node whether to stop.
class StopAdapter final : public Gecode::Search::Stop {
public:
    explicit StopAdapter(SearchStop& stop) : stop_(stop) {}
    bool stop(const Gecode::Search::Statistics& statistics, const Gecode::Search::Options&) override
    {
        return stop_.stopNow(statistics.node, found);
    }
    std::uint64_t found = 0;

private:
    SearchStop& stop_;
};

}  // namespace

Completions complete(const Givens& givens, std::uint64_t most, SearchStop& stop, const Strategy& strategy,
                     std::optional<Avoided> avoided)
{
    Completions completions;
    Problem problem(givens);
    if ((completions.fault = problem.fault())) {
        completions.finished = true;
        return completions;
    }
    if (!problem.fixSingles(avoided)) {
        completions.finished = true;
        return completions;
    }
    const std::vector<int>& open = problem.openBlanks();
    const std::size_t blanks = givens.blanks().size();
    const auto record = [&](const Model* model, std::int64_t shift) {
        completions.first.resize(blanks);
        for (std::size_t b = 0; b < blanks; ++b)
            completions.first[b] = static_cast<std::int32_t>(problem.fixed(static_cast<int>(b)));
        for (std::size_t k = 0; model && k < open.size(); ++k)
            completions.first[static_cast<std::size_t>(open[k])] = static_cast<std::int32_t>(model->number(k, shift));
    };
    if (open.empty()) {
        record(nullptr, 0);
        completions.count = 1;
        completions.finished = true;
        return completions;
    }
    const std::int64_t squared = static_cast<std::int64_t>(givens.order()) * givens.order();
    const std::int64_t shift = (squared + 1) / 2;
    try {
        auto model = std::make_unique<Model>(problem, shift, strategy, avoided);
        StopAdapter adapter(stop);
        Gecode::Search::Options options;
        options.threads = 1;
        options.stop = &adapter;
        stop.nextSearch();
        Gecode::DFS<Model> search(model.get(), options);
        model.reset();
        while (std::unique_ptr<Model> found{search.next()}) {
            if (completions.count == 0)
                record(found.get(), shift);
            adapter.found = ++completions.count;
            if (most != 0 && completions.count >= most)
                break;
        }
        completions.finished = !search.stopped() && !stop.stopped();
        if (most != 0 && completions.count >= most)
            completions.finished = true;
    } catch (const Gecode::MemoryExhausted&) {
        throw std::bad_alloc();
    } catch (const Gecode::Exception& failure) {
        throw std::range_error(failure.what());
    }
    return completions;
}

}  // namespace solve
