#include "core/SquareFamilies.h"

#include "core/SquareSource.h"
#include "core/UsableCpus.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>

namespace core::squares {
namespace {

using MagicSquare::floorMod;
using MagicSquare::Method;

class AroundSquare;

// The method's own square, by its closed forms. Strachey's and the LUX square are read down their
// columns as squares around the walk's square (the Siamese one being the walk upside down), whose
// columns come in runs.
class MethodSquare final : public Layer {
public:
    MethodSquare(Method method, int n);
    std::int32_t cell(int i, int j) const override { return MagicSquare::cell(method_, n_, i, j); }
    void row(std::int32_t* cells, int i, int j0, int j1) const override { MagicSquare::fillRow(cells, method_, n_, i, j0, j1); }
    void column(std::int32_t* cells, int j, int i0, int i1) const override;
    // De la Hire's square of an order that 3 does not divide: its numbers from n² - n + 1 up are
    // those whose first Latin square holds n - 1, which meets every line once (SquareFamilies.cpp).
    bool largestOnATransversal() const override
    {
        return method_ == Method::Pandiagonal && n_ % 2 != 0 && n_ % 3 != 0;
    }

private:
    Method method_;
    std::unique_ptr<Layer> around_;
};

// A small square held whole.
class HeldSquare final : public Layer {
public:
    HeldSquare(int n, std::vector<std::int32_t> cells, bool largestOnATransversal)
        : Layer(n), cells_(std::move(cells)), largestOnATransversal_(largestOnATransversal)
    {
    }
    std::int32_t cell(int i, int j) const override { return cells_[static_cast<std::size_t>(i * n_ + j)]; }
    bool largestOnATransversal() const override { return largestOnATransversal_; }

private:
    std::vector<std::int32_t> cells_;
    bool largestOnATransversal_;
};

// n * s(u) + t(v) + 1 with u = (a1 p(i) + b1 p(j) + c1) mod n and v = (a2 p(i) + b2 p(j) + c2) mod n,
// s, t and p permutations of 0..n-1: two Latin squares of linear forms, their rows and columns
// permuted alike and their symbols renamed. The terms of i and of j are held per row and per
// column, so a cell is two additions and two look-ups.
struct LinearForms {
    int a1, b1, c1, a2, b2, c2;
};

class PairSquare final : public Layer {
public:
    PairSquare(int n, LinearForms forms, const std::vector<int>& p, const std::vector<int>& s, const std::vector<int>& t,
               bool largestOnATransversal)
        : Layer(n), largestOnATransversal_(largestOnATransversal)
    {
        const auto size = static_cast<std::size_t>(n);
        rowFirst_.resize(size);
        columnFirst_.resize(size);
        rowSecond_.resize(size);
        columnSecond_.resize(size);
        // Twice over, so that a sum of two terms mod n needs no reduction.
        first_.resize(2 * size);
        second_.resize(2 * size);
        for (std::size_t x = 0; x < size; ++x) {
            first_[x] = first_[x + size] = n * s[x] + 1;
            second_[x] = second_[x + size] = t[x];
            const int px = p[x];
            rowFirst_[x] = floorMod(forms.a1 * px + forms.c1, n);
            columnFirst_[x] = floorMod(forms.b1 * px, n);
            rowSecond_[x] = floorMod(forms.a2 * px + forms.c2, n);
            columnSecond_[x] = floorMod(forms.b2 * px, n);
        }
    }

    std::int32_t cell(int i, int j) const override
    {
        return first_[rowFirst_[i] + columnFirst_[j]] + second_[rowSecond_[i] + columnSecond_[j]];
    }
    void row(std::int32_t* cells, int i, int j0, int j1) const override
    {
        const std::int32_t* first = first_.data() + rowFirst_[i];
        const std::int32_t* second = second_.data() + rowSecond_[i];
        for (int j = j0; j < j1; ++j)
            cells[j] = first[columnFirst_[j]] + second[columnSecond_[j]];
    }
    void column(std::int32_t* cells, int j, int i0, int i1) const override
    {
        const std::int32_t* first = first_.data() + columnFirst_[j];
        const std::int32_t* second = second_.data() + columnSecond_[j];
        for (int i = i0; i < i1; ++i)
            cells[i] = first[rowFirst_[i]] + second[rowSecond_[i]];
    }
    bool largestOnATransversal() const override { return largestOnATransversal_; }

private:
    std::vector<std::int32_t> first_;   // n * s(x mod n) + 1, x from 0 to 2n - 1
    std::vector<std::int32_t> second_;  // t(x mod n)
    std::vector<int> rowFirst_, columnFirst_, rowSecond_, columnSecond_;
    bool largestOnATransversal_;
};

// Each cell one of two numbers of its row plus one of two numbers of its column:
// rowNumber[f][i] + columnNumber[g][j], f = rowSide[0][i] xor columnSide[0][j] and
// g = rowSide[1][i] xor columnSide[1][j].
class SplitSquare final : public Layer {
public:
    explicit SplitSquare(int n) : Layer(n)
    {
        for (auto* table : {&rowNumber[0], &rowNumber[1], &columnNumber[0], &columnNumber[1]})
            table->resize(static_cast<std::size_t>(n));
        for (auto* table : {&rowSide[0], &rowSide[1], &columnSide[0], &columnSide[1]})
            table->resize(static_cast<std::size_t>(n));
    }

    std::int32_t cell(int i, int j) const override
    {
        return rowNumber[rowSide[0][i] ^ columnSide[0][j]][i] + columnNumber[rowSide[1][i] ^ columnSide[1][j]][j];
    }
    void row(std::int32_t* cells, int i, int j0, int j1) const override
    {
        const std::int32_t across[2] = {rowNumber[rowSide[0][i]][i], rowNumber[rowSide[0][i] ^ 1][i]};
        const std::uint8_t side = rowSide[1][i];
        for (int j = j0; j < j1; ++j)
            cells[j] = across[columnSide[0][j]] + columnNumber[side ^ columnSide[1][j]][j];
    }
    void column(std::int32_t* cells, int j, int i0, int i1) const override
    {
        const std::int32_t down[2] = {columnNumber[columnSide[1][j]][j], columnNumber[columnSide[1][j] ^ 1][j]};
        const std::uint8_t side = columnSide[0][j];
        for (int i = i0; i < i1; ++i)
            cells[i] = rowNumber[rowSide[0][i] ^ side][i] + down[rowSide[1][i]];
    }

    std::vector<std::int32_t> rowNumber[2], columnNumber[2];
    std::vector<std::uint8_t> rowSide[2], columnSide[2];
};

// Strachey's quadrants, or Conway's LUX blocks, around any odd magic square of order n / 2.
class AroundSquare final : public Layer {
public:
    AroundSquare(Method method, std::unique_ptr<Layer> inner)
        : Layer(2 * inner->order()), method_(method), inner_(std::move(inner))
    {
    }
    std::int32_t cell(int i, int j) const override
    {
        if (method_ == Method::Strachey) {
            const MagicSquare::QuadrantPlace place = MagicSquare::stracheyPlace(n_, i, j);
            return inner_->cell(place.r, place.c) + place.offset;
        }
        const MagicSquare::LuxPlace place = MagicSquare::luxPlace(n_, i, j);
        return 4 * (inner_->cell(place.r, place.c) - 1) + place.letter;
    }
    // A row of the square meets one row of the inner square, a column one column: that line is
    // had whole, and each cell takes its number from it.
    void row(std::int32_t* cells, int i, int j0, int j1) const override
    {
        const ScratchRow lineRow(n_);
        std::int32_t* line = lineRow.data();
        const int half = n_ / 2;
        if (method_ == Method::Strachey) {
            inner_->row(line, i % half, 0, half);
            for (int j = j0; j < j1; ++j) {
                const MagicSquare::QuadrantPlace place = MagicSquare::stracheyPlace(n_, i, j);
                cells[j] = line[place.c] + place.offset;
            }
        } else {
            inner_->row(line, i / 2, 0, half);
            for (int j = j0; j < j1; ++j) {
                const MagicSquare::LuxPlace place = MagicSquare::luxPlace(n_, i, j);
                cells[j] = 4 * (line[place.c] - 1) + place.letter;
            }
        }
    }
    void column(std::int32_t* cells, int j, int i0, int i1) const override
    {
        const ScratchRow lineRow(n_);
        std::int32_t* line = lineRow.data();
        const int half = n_ / 2;
        if (method_ == Method::Strachey) {
            inner_->column(line, j % half, 0, half);
            for (int i = i0; i < i1; ++i) {
                const MagicSquare::QuadrantPlace place = MagicSquare::stracheyPlace(n_, i, j);
                cells[i] = line[place.r] + place.offset;
            }
        } else {
            inner_->column(line, j / 2, 0, half);
            for (int i = i0; i < i1; ++i) {
                const MagicSquare::LuxPlace place = MagicSquare::luxPlace(n_, i, j);
                cells[i] = 4 * (line[place.r] - 1) + place.letter;
            }
        }
    }

private:
    Method method_;
    std::unique_ptr<Layer> inner_;
};

// Order 2m, m odd, from a square Q of order m whose m largest numbers lie one in each row and
// column, and its next m likewise (the blocks of the first and of the second kind): each 2 x 2
// block (I, J) holds Q(I, J) + m² L, with L from 0 to 3 once each:
//     in row s:      3 in column t, 0 in the other;
//     in row 1 - s:  x in column t, 3 - x in the other;   x is 1 or 2.
// - The numbers are 1 to 4m², each once.
// - Each row of each block has 3 in L, so every row sums to Q's row twice and 3m·m². Down a column
//   of blocks, the left columns hold 3 + x where t = 0 and 3 - x where t = 1: where the blocks'
//   x with t = 0 and those with t = 1 sum alike, every column sums as every row does too. The
//   leading diagonal meets the blocks (I, I) at (0, 0) and (1, 1), where L sums to 6 - x if s = t
//   (the block is "on" it) and to x if not; the other diagonal meets the blocks (I, m - 1 - I) at
//   (0, 1) and (1, 0), where L sums to 6 - x if s != t, x if not. Both meet Q's diagonal twice.
//   So where L sums to 3m along both, the square is magic.
// - Its 2m largest numbers are the 3s of the blocks of both kinds, Q's 2m largest. Those of the
//   first kind have s = 0 and those of the second s = 1: one 3 in each row. In column J of blocks
//   the first kind has t = τ(J) and the second 1 - τ(J): one in each column. Either kind is on the
//   leading diagonal exactly when τ(J) = 0, and on the other one exactly when τ(J) = 1; τ is chosen
//   so that exactly one of them is on each. Then the 2m largest lie one in each line.
// The constructor chooses s, t and x (made(): whether it could) so that the sums hold.
class FourfoldBlocks final : public Layer {
public:
    explicit FourfoldBlocks(std::unique_ptr<Layer> q) : Layer(2 * q->order()), q_(std::move(q)) { made_ = choose(); }
    bool made() const { return made_; }

    std::int32_t cell(int i, int j) const override
    {
        const int value = q_->cell(i / 2, j / 2);
        return value + m() * m() * letter(block(i / 2, j / 2, value), i % 2, j % 2);
    }
    void row(std::int32_t* cells, int i, int j0, int j1) const override { line(cells, true, i, j0, j1); }
    void column(std::int32_t* cells, int j, int i0, int i1) const override { line(cells, false, j, i0, i1); }
    bool largestOnATransversal() const override { return true; }

private:
    struct Block {
        int s = 0, t = 0, x = 1;
    };
    static int letter(Block b, int r, int c)
    {
        if (r == b.s)
            return c == b.t ? 3 : 0;
        return c == b.t ? b.x : 3 - b.x;
    }
    int m() const { return n_ / 2; }
    // 1 for the first kind, 2 for the second, 0 for neither.
    int kind(int value) const { return value > m() * m() - m() ? 1 : value > m() * m() - 2 * m() ? 2 : 0; }

    Block block(int I, int J, int value) const
    {
        if (I == J)
            return leading_[static_cast<std::size_t>(I)];
        if (I + J == m() - 1)
            return other_[static_cast<std::size_t>(I)];
        const int k = kind(value);
        const auto column = static_cast<std::size_t>(J);
        if (k != 0) {
            Block b = kindBlock(k, tau_[column]);
            b.x = kindX_[column][static_cast<std::size_t>(k - 1)];
            return b;
        }
        // The column's free blocks in the order of their rows: t alternating, the first `extra`
        // of one side with x = 2.
        int rank = I;
        for (const int fixed : fixedRows_[column])
            rank -= fixed < I;
        const Free& free = free_[column];
        const bool left = ((rank + free.flip) & 1) == 0;
        const int most = left ? free.extra : -free.extra;
        return Block{0, left ? 0 : 1, (rank >> 1) < most ? 2 : 1};
    }
    static Block kindBlock(int kind, int tau) { return kind == 1 ? Block{0, tau, 1} : Block{1, 1 - tau, 1}; }

    void line(std::int32_t* cells, bool across, int k, int from, int to) const
    {
        const ScratchRow qRow(m());
        std::int32_t* q = qRow.data();
        const int first = from / 2, end = (to + 1) / 2;
        if (across)
            q_->row(q, k / 2, first, end);
        else
            q_->column(q, k / 2, first, end);
        const std::int32_t layer = m() * m();
        for (int x = first; x < end; ++x) {
            const Block b = across ? block(k / 2, x, q[x]) : block(x, k / 2, q[x]);
            for (int y = std::max(from, 2 * x); y < std::min(to, 2 * x + 2); ++y)
                cells[y] = q[x] + layer * (across ? letter(b, k % 2, y % 2) : letter(b, y % 2, k % 2));
        }
    }

    bool choose();

    struct Free {
        int flip = 0;   // 1: the first free block has t = 1
        int extra = 0;  // that many free blocks with t = 0 (or, below 0, with t = 1) have x = 2
    };
    std::unique_ptr<Layer> q_;
    std::vector<int> tau_;
    std::vector<Block> leading_, other_;            // the blocks (I, I) and (I, m - 1 - I)
    std::vector<std::array<int, 4>> fixedRows_;     // by column: the rows of its other blocks, m where none
    std::vector<Free> free_;
    std::vector<std::array<int, 2>> kindX_;  // by column, the x of its blocks of each kind off the diagonals
    bool made_ = false;
};

// The diagonals first, then each column of blocks from its free blocks, those on neither diagonal
// nor of either kind. c = (m - 1)/2 is the centre.
// - τ: a column's block of a kind on the leading diagonal is on with τ = 0, its block of a kind on
//   the other one with τ = 1. τ is 1 where only the first is of a kind and 0 where only the second
//   is, but for one column that gives the leading diagonal its on block and one that gives the
//   other one its own; where both are of a kind, one of them is on whatever τ is, so there may be
//   two such columns at most, one for each diagonal.
// - The centre has x = 2 and is on the leading diagonal where it is free: L sums there to 4 and
//   on the other diagonal to 2, or the other way round. Half the m - 1 other blocks of each
//   diagonal are on, half not, which sums to 3(m - 1); one of them has x = 2 for the last 1, on
//   where the centre sums to 4 along that diagonal (6 - x drops by 1), not where it sums to 2 (x
//   gains 1).
// - A column of blocks sums to F over its blocks on a diagonal or of a kind (x where t = 0, -x
//   where t = 1); its free blocks on a diagonal may take either t, keeping s on or not, and its
//   blocks of a kind off the diagonals either x. Its f other free blocks alternate t, starting
//   either way: they sum to 0 or ±1, and x = 2 on `extra` of them on one side adds that many on
//   that side, which makes the column 0. From m = 13 that always fits: with the two kinds' x
//   alike and the diagonal blocks' t apart, F is at most 3 in size (the kinds differ by at most 1,
//   the diagonal blocks by at most 2) and f is at least m - 4; tests check the smaller orders.
bool FourfoldBlocks::choose()
{
    const int m = this->m();
    if (m < 3 || m % 2 == 0)
        return false;
    const int c = (m - 1) / 2;
    const auto size = static_cast<std::size_t>(m);
    // By column, the row of each kind: one in each row and column, or no square. Q is read whole
    // once, its rows shared among the processors.
    std::vector<int> firstKind(size, -1), secondKind(size, -1);
    {
        struct Found {
            int I, J, kind;
        };
        const int workers = static_cast<int>(std::min<unsigned>(usableCpus(), static_cast<unsigned>(m / 256 + 1)));
        std::vector<std::vector<Found>> found(static_cast<std::size_t>(workers));
        {
            std::vector<std::jthread> threads;
            for (int w = 0; w < workers; ++w)
                threads.emplace_back([&, w] {
                    const ScratchRow qRow(m);
                    for (int I = static_cast<int>(static_cast<long>(m) * w / workers);
                         I < static_cast<int>(static_cast<long>(m) * (w + 1) / workers); ++I) {
                        q_->row(qRow.data(), I, 0, m);
                        for (int J = 0; J < m; ++J)
                            if (const int k = kind(qRow.data()[J]); k != 0)
                                found[static_cast<std::size_t>(w)].push_back({I, J, k});
                    }
                });
        }
        std::vector<int> rowsSeen(size, 0);
        for (const auto& part : found)
            for (const Found& f : part) {
                int& row = (f.kind == 1 ? firstKind : secondKind)[static_cast<std::size_t>(f.J)];
                if (row != -1)
                    return false;
                row = f.I;
                rowsSeen[static_cast<std::size_t>(f.I)] |= f.kind;
            }
        for (std::size_t x = 0; x < size; ++x)
            if (rowsSeen[x] != 3 || firstKind[x] == -1 || secondKind[x] == -1)
                return false;
    }
    const auto kindAt = [&](int I, int J) { return kind(q_->cell(I, J)); };

    // Columns whose block on the leading diagonal is of a kind, whose block on the other one is,
    // and whose both are: in those last, τ puts exactly one of the two on.
    std::vector<int> both, onlyLeading, onlyOther;
    for (int J = 0; J < m; ++J) {
        const bool leading = kindAt(J, J) != 0;
        const bool other = kindAt(m - 1 - J, J) != 0;
        if (leading || other)
            (leading && other ? both : leading ? onlyLeading : onlyOther).push_back(J);
    }
    if (both.size() > 2)
        return false;
    tau_.assign(size, 0);
    for (const int J : onlyLeading)
        tau_[static_cast<std::size_t>(J)] = 1;
    const auto set = [this](int J, int value) { tau_[static_cast<std::size_t>(J)] = value; };
    if (both.size() == 2) {
        set(both[0], 0);
        set(both[1], 1);
    } else if (both.size() == 1 && !onlyOther.empty()) {
        set(both[0], 0);
        set(onlyOther[0], 1);
    } else if (both.size() == 1 && !onlyLeading.empty()) {
        set(both[0], 1);
        set(onlyLeading[0], 0);
    } else if (both.empty() && !onlyLeading.empty() && !onlyOther.empty()) {
        set(onlyLeading[0], 0);
        set(onlyOther[0], 1);
    } else {
        return false;
    }

    // The diagonals' blocks: of a kind, s and t as they are; free, t as said and s for on or not.
    leading_.assign(size, Block{});
    other_.assign(size, Block{});
    const auto column = [m](bool leading, int I) { return leading ? I : m - 1 - I; };
    const auto isOn = [](bool leading, Block b) { return leading ? b.s == b.t : b.s != b.t; };
    Block& centre = leading_[static_cast<std::size_t>(c)];
    centre = kindAt(c, c) != 0 ? kindBlock(kindAt(c, c), tau_[static_cast<std::size_t>(c)]) : Block{0, 0, 1};
    centre.x = 2;
    other_[static_cast<std::size_t>(c)] = centre;
    for (const bool leading : {true, false}) {
        std::vector<Block>& blocks = leading ? leading_ : other_;
        const bool centreFour = isOn(leading, centre);  // 6 - 2 along this diagonal, else 2
        int on = 0, off = 0;
        std::vector<int> free;
        for (int I = 0; I < m; ++I) {
            if (I == c)
                continue;
            const int J = column(leading, I);
            if (kindAt(I, J) == 0) {
                free.push_back(I);
                continue;
            }
            blocks[static_cast<std::size_t>(I)] = kindBlock(kindAt(I, J), tau_[static_cast<std::size_t>(J)]);
            (isOn(leading, blocks[static_cast<std::size_t>(I)]) ? on : off) += 1;
        }
        if (on > c || off > c)
            return false;
        for (const int I : free) {
            const bool makeOn = on < c;
            (makeOn ? on : off) += 1;
            const int t = leading ? 0 : 1;
            // On the leading diagonal on is s = t, on the other s != t.
            blocks[static_cast<std::size_t>(I)] = Block{(makeOn == leading) ? t : 1 - t, t, 1};
        }
        // One block, on where the centre makes 4 along this diagonal, off where 2, gets x = 2:
        // a free one where there is one.
        int chosen = -1;
        for (int I = 0; I < m; ++I) {
            if (I == c || isOn(leading, blocks[static_cast<std::size_t>(I)]) != centreFour)
                continue;
            if (chosen == -1 || kindAt(I, column(leading, I)) == 0)
                chosen = I;
            if (kindAt(I, column(leading, I)) == 0)
                break;
        }
        if (chosen == -1)
            return false;
        blocks[static_cast<std::size_t>(chosen)].x = 2;
    }

    // Each column of blocks: its free blocks on a diagonal take either t (s then follows to keep
    // them on or not), its blocks of a kind off the diagonals either x, and its other free blocks
    // alternate t from either side; the first way to make the column's sum 0 with the fewest x = 2
    // among those last is kept.
    fixedRows_.assign(size, {m, m, m, m});
    free_.assign(size, Free{});
    kindX_.assign(size, {1, 1});
    for (int J = 0; J < m; ++J) {
        const auto column = static_cast<std::size_t>(J);
        std::array<int, 4> rows = {firstKind[column], secondKind[column], J, m - 1 - J};
        std::sort(rows.begin(), rows.end());
        const auto fixedCount = static_cast<std::size_t>(std::unique(rows.begin(), rows.end()) - rows.begin());
        std::copy(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(fixedCount), fixedRows_[column].begin());
        // Each of the fixed blocks, with what may change in it: a choice of one bit each.
        struct Part {
            Block* diagonal = nullptr;  // free, on a diagonal: its t
            bool leading = false;
            int kind = 0;               // of a kind off the diagonals: its x
        };
        std::array<Part, 4> parts{};
        int fixedSum = 0;
        int choices = 0;
        for (std::size_t k = 0; k < fixedCount; ++k) {
            const int I = rows[k];
            Part& part = parts[k];
            if (I == J || I + J == m - 1) {
                const bool leading = I == J;
                Block& b = (leading ? leading_ : other_)[static_cast<std::size_t>(I)];
                if (kindAt(I, J) == 0) {
                    part.diagonal = &b;
                    part.leading = leading;
                    ++choices;
                } else {
                    fixedSum += b.t == 0 ? b.x : -b.x;
                }
            } else {
                part.kind = I == firstKind[column] ? 1 : 2;
                ++choices;
            }
        }
        const int f = m - static_cast<int>(fixedCount);
        int best = -1;
        Free bestFree;
        for (int mask = 0; mask < 1 << (choices + 1); ++mask) {
            int sum = fixedSum;
            int bit = 1;
            for (std::size_t k = 0; k < fixedCount; ++k) {
                const Part& part = parts[k];
                if (part.diagonal) {
                    sum += (mask & bit) == 0 ? part.diagonal->x : -part.diagonal->x;
                    bit <<= 1;
                } else if (part.kind != 0) {
                    const int t = kindBlock(part.kind, tau_[column]).t;
                    sum += ((mask & bit) == 0 ? 1 : 2) * (t == 0 ? 1 : -1);
                    bit <<= 1;
                }
            }
            const int flip = (mask & bit) != 0 ? 1 : 0;
            const int lefts = flip != 0 ? f / 2 : (f + 1) / 2;
            const int rights = f - lefts;
            const int extra = -sum - (lefts - rights);
            if (!(extra >= 0 ? extra <= lefts : -extra <= rights) || (best != -1 && std::abs(extra) >= std::abs(bestFree.extra)))
                continue;
            best = mask;
            bestFree = Free{flip, extra};
        }
        if (best == -1)
            return false;
        free_[column] = bestFree;
        int bit = 1;
        for (std::size_t k = 0; k < fixedCount; ++k) {
            const Part& part = parts[k];
            if (part.diagonal) {
                Block& b = *part.diagonal;
                const bool on = isOn(part.leading, b);
                b.t = (best & bit) == 0 ? 0 : 1;
                b.s = on == part.leading ? b.t : 1 - b.t;
                if (rows[k] == c)
                    other_[static_cast<std::size_t>(c)] = b;
                bit <<= 1;
            } else if (part.kind != 0) {
                kindX_[column][static_cast<std::size_t>(part.kind - 1)] = (best & bit) == 0 ? 1 : 2;
                bit <<= 1;
            }
        }
    }
    return true;
}

MethodSquare::MethodSquare(Method method, int n) : Layer(n), method_(method)
{
    if (method == Method::Strachey || method == Method::Lux) {
        std::unique_ptr<Layer> inner = std::make_unique<MethodSquare>(Method::Walk, n / 2);
        if (method == Method::Lux)
            inner = std::make_unique<Turned>(std::move(inner), Symmetry{false, true, false});
        around_ = std::make_unique<AroundSquare>(method, std::move(inner));
    }
}

void MethodSquare::column(std::int32_t* cells, int j, int i0, int i1) const
{
    if (around_)
        around_->column(cells, j, i0, i1);
    else
        MagicSquare::fillColumn(cells, method_, n_, j, i0, i1);
}

// Rows and columns permuted alike by p, which commutes with the mirror x -> n - 1 - x: every row
// and column stays a row and a column, each main diagonal stays one (cell (i, i) goes to
// (p(i), p(i)), cell (i, n - 1 - i) to (p(i), n - 1 - p(i))), and mirror cells through the centre
// stay mirror cells. So the square stays magic, and associative if it was, and n numbers one in
// each line stay so.
class PermutedSquare final : public Layer {
public:
    PermutedSquare(std::unique_ptr<Layer> inner, std::vector<int> p) : Layer(inner->order()), inner_(std::move(inner)), p_(std::move(p)) {}
    std::int32_t cell(int i, int j) const override { return inner_->cell(p_[i], p_[j]); }
    void row(std::int32_t* cells, int i, int j0, int j1) const override
    {
        const ScratchRow wholeRow(n_);
        std::int32_t* whole = wholeRow.data();
        inner_->row(whole, p_[i], 0, n_);
        for (int j = j0; j < j1; ++j)
            cells[j] = whole[p_[j]];
    }
    void column(std::int32_t* cells, int j, int i0, int i1) const override
    {
        const ScratchRow wholeRow(n_);
        std::int32_t* whole = wholeRow.data();
        inner_->column(whole, p_[j], 0, n_);
        for (int i = i0; i < i1; ++i)
            cells[i] = whole[p_[i]];
    }
    bool largestOnATransversal() const override { return inner_->largestOnATransversal(); }

private:
    std::unique_ptr<Layer> inner_;
    std::vector<int> p_;
};

// A permutation of 0..n-1 that commutes with the mirror x -> n - 1 - x: the pairs {x, n - 1 - x}
// permuted, each one way round or the other, and the middle left where n is odd. 2^k k! of them,
// k = floor(n / 2), each equally likely.
std::vector<int> mirroredPermutation(int n, Random& random)
{
    const int k = n / 2;
    const std::vector<int> pairs = random.permutation(k);
    std::vector<int> p(static_cast<std::size_t>(n));
    if (n % 2 != 0)
        p[static_cast<std::size_t>(k)] = k;
    for (int x = 0; x < k; ++x) {
        const int y = random.below(2) != 0 ? n - 1 - pairs[x] : pairs[x];
        p[static_cast<std::size_t>(x)] = y;
        p[static_cast<std::size_t>(n - 1 - x)] = n - 1 - y;
    }
    return p;
}

// A permutation of 0..n-1 that leaves `fixed` where it is, each equally likely.
std::vector<int> permutationFixing(int n, int fixed, Random& random)
{
    std::vector<int> p = random.permutation(n - 1);
    for (int& x : p)
        x += x >= fixed ? 1 : 0;
    p.insert(p.begin() + fixed, fixed);
    return p;
}

std::vector<int> identity(int n)
{
    std::vector<int> p(static_cast<std::size_t>(n));
    std::iota(p.begin(), p.end(), 0);
    return p;
}

// De la Hire's pandiagonal squares, odd n that 3 does not divide, with any two permutations s and
// t: n * s(u) + t(v) + 1, u = i + 2j - 2m, v = 2i + j - 2m (mod n, m = (n - 1) / 2).
// - Along a row u moves by 2 and v by 1 a cell, along a column by 1 and 2, along the diagonals
//   parallel to the leading one by 3 and 3, along the others by -1 and 1: each a unit mod n, so
//   every row, column and diagonal, broken or not, meets every value of u once and of v once, and
//   sums to n * n(n - 1)/2 + n(n - 1)/2 + n whatever s and t are. Magic and pandiagonal.
// - (i, j) -> (u, v) is one to one, its determinant -3 being a unit: normal.
// - The cells where s(u) = n - 1, the n largest numbers, are those of one value of u: one in each
//   row, column and diagonal.
// - Every pair (s, t) gives another square, s(x) being read off where u = x in row 0, and t
//   likewise: (n!)² squares. With s and t commuting with the mirror x -> n - 1 - x, the square is
//   associative too: the mirror of (i, j) through the centre has u and v mirrored.
std::unique_ptr<Layer> delaHire(int n, bool associative, Random& random)
{
    const int m = (n - 1) / 2;
    std::vector<int> s = associative ? mirroredPermutation(n, random) : random.permutation(n);
    std::vector<int> t = associative ? mirroredPermutation(n, random) : random.permutation(n);
    return std::make_unique<PairSquare>(n, LinearForms{1, 2, -2 * m, 2, 1, -2 * m}, identity(n), s, t, true);
}

// Odd orders 3 divides (and the walk's, every odd order from 5): with p commuting with the mirror,
// A = (p(j) - p(i) + m) mod n and B = (p(i) + p(j) + m + 1) mod n, and s, t fixing m:
// n * s(A) + t(B) + 1, or with the two swapped.
// - A and B are Latin along rows and columns. On the leading diagonal A = m, so s(A) sums to n m,
//   and B = 2p(i) + m + 1 meets every value; on the other diagonal p(n - 1 - i) = n - 1 - p(i), so
//   B = m and A = 3m - 2p(i) meets every value: magic.
// - (p(i), p(j)) -> (A, B) is one to one, the determinant of (-1, 1; 1, 1) being -2: normal.
// - Two choices give the same square only when p differs by x -> a(x - m) + m for a unit a, which
//   the cells of equal A tell: so the family holds 2 ((n - 1)!)² 2^m m! / φ(n) squares, more than
//   (n!)² from n = 9.
// - With s and t commuting with the mirror, the mirror of (i, j) has A and B mirrored, and the
//   square is associative (the walk's family).
std::unique_ptr<Layer> fixedDiagonals(int n, bool associative, Random& random)
{
    const int m = (n - 1) / 2;
    std::vector<int> p = mirroredPermutation(n, random);
    std::vector<int> s = associative ? mirroredPermutation(n, random) : permutationFixing(n, m, random);
    std::vector<int> t = associative ? mirroredPermutation(n, random) : permutationFixing(n, m, random);
    LinearForms forms{-1, 1, m, 1, 1, m + 1};
    if (random.below(2) != 0)
        forms = {forms.a2, forms.b2, forms.c2, forms.a1, forms.b1, forms.c1};
    return std::make_unique<PairSquare>(n, forms, p, s, t, false);
}

// The pandiagonal method's squares of odd orders 3 divides, shifted round the torus and with the
// numbers of each class mod 3 of u and of v renamed among themselves: the class sums that make the
// method's diagonals sum stay as they are (MagicSquare.cpp), and a square shifted round the torus
// keeps all its broken diagonals. (m!)^6 n² choices, m = n / 3.
std::unique_ptr<Layer> pandiagonalByClasses(int n, Random& random)
{
    const auto within = [&] {
        std::vector<int> p(static_cast<std::size_t>(n));
        for (int c = 0; c < 3; ++c) {
            const std::vector<int> order = random.permutation(n / 3);
            for (int k = 0; k < n / 3; ++k)
                p[static_cast<std::size_t>(3 * k + c)] = 3 * order[k] + c;
        }
        return p;
    };
    // The method's own renaming s0, read off its square: row 0 holds n * s0(2j) + s0(-2j) + 1.
    std::vector<int> s0(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j)
        s0[static_cast<std::size_t>(floorMod(2 * j, n))] = (MagicSquare::cell(Method::Pandiagonal, n, 0, j) - 1) / n;
    const auto renamed = [&](const std::vector<int>& tau) {
        std::vector<int> s(static_cast<std::size_t>(n));
        for (int x = 0; x < n; ++x)
            s[static_cast<std::size_t>(x)] = s0[static_cast<std::size_t>(tau[x])];
        return s;
    };
    const int a = static_cast<int>(random.below(static_cast<std::uint64_t>(n)));
    const int b = static_cast<int>(random.below(static_cast<std::uint64_t>(n)));
    return std::make_unique<PairSquare>(n, LinearForms{1, 2, a + 2 * b, 1, -2, a - 2 * b}, identity(n), renamed(within()),
                                        renamed(within()), false);
}

// Orders divisible by 4, the complement square renamed: with K the rows (and columns) x with
// x mod 4 in {0, 3}, a cell is marked where its row and its column are both in K or both not
// (the diagonals of every 4 x 4 block), and then
// n * A + B + 1, A = α(i) unmarked, n - 1 - α(i) marked; B = β(j) unmarked, n - 1 - β(j) marked,
// for permutations α and β that map K onto a set closed under x -> n - 1 - x.
// - Each row has n/2 cells marked, so its A sum n/2 (α(i) + n - 1 - α(i)); its B are β on the
//   columns of one kind and n - 1 - β on the others, and β(K) is made of whole pairs, so the B
//   sum to n(n - 1)/2 too. Columns likewise. Every diagonal cell is marked: the diagonals' A are
//   n - 1 - α(i) once each. Magic.
// - Normal: a cell unmarked and one marked with equal A have rows that α sends to one pair, so
//   rows of one kind, and then columns of different kinds, which β sends apart.
// - With α and β commuting with x -> n - 1 - x, a cell and its mirror through the centre are
//   marked alike and sum to n² + 1: associative (the complement method's family). Rows and
//   columns are then permuted alike, keeping the mirror (PermutedSquare's rule).
std::unique_ptr<Layer> renamedComplement(int n, bool associative, Random& random)
{
    const auto inK = [](int x) { return x % 4 == 0 || x % 4 == 3; };
    const auto renaming = [&] {
        if (associative)
            return mirroredPermutation(n, random);
        // Which pairs K goes to, then K and the others each onto theirs in any order.
        const std::vector<int> pairs = random.permutation(n / 2);
        std::vector<int> kTargets, otherTargets;
        for (int k = 0; k < n / 2; ++k) {
            auto& targets = k < n / 4 ? kTargets : otherTargets;
            targets.push_back(pairs[k]);
            targets.push_back(n - 1 - pairs[k]);
        }
        const std::vector<int> kOrder = random.permutation(n / 2);
        const std::vector<int> otherOrder = random.permutation(n / 2);
        std::vector<int> alpha(static_cast<std::size_t>(n));
        int kNext = 0;
        int otherNext = 0;
        for (int x = 0; x < n; ++x)
            alpha[static_cast<std::size_t>(x)] = inK(x) ? kTargets[kOrder[kNext++]] : otherTargets[otherOrder[otherNext++]];
        return alpha;
    };
    const std::vector<int> alpha = renaming();
    const std::vector<int> beta = renaming();
    const std::vector<int> p = mirroredPermutation(n, random);
    auto square = std::make_unique<SplitSquare>(n);
    for (int x = 0; x < n; ++x) {
        const auto k = static_cast<std::size_t>(x);
        const int at = p[k];
        const std::uint8_t kind = inK(at) ? 1 : 0;
        // Marked: the row's kind equals the column's, so f = g = rowSide ^ columnSide ^ 1 = 1.
        square->rowSide[0][k] = square->rowSide[1][k] = kind ^ 1;
        square->columnSide[0][k] = square->columnSide[1][k] = kind;
        square->rowNumber[0][k] = n * alpha[static_cast<std::size_t>(at)] + 1;
        square->rowNumber[1][k] = n * (n - 1 - alpha[static_cast<std::size_t>(at)]) + 1;
        square->columnNumber[0][k] = beta[static_cast<std::size_t>(at)];
        square->columnNumber[1][k] = n - 1 - beta[static_cast<std::size_t>(at)];
    }
    return square;
}

// Most-perfect squares of orders divisible by 4: the method's n * A + B + 1 (MagicSquare.cpp) with
// its key replaced by any κ with κ(x + n/2) = n - 1 - κ(x), another κ' for A, and shifted round the
// torus. The method's proof uses of the key only that property and that it is one to one, and a
// most-perfect square shifted round the torus is most-perfect. The square gives back κ from its
// B and κ' from its A: (2^(n/2) (n/2)!)² squares at least.
std::unique_ptr<Layer> renamedMostPerfect(int n, Random& random)
{
    const int half = n / 2;
    const auto key = [&] {
        const std::vector<int> pairs = random.permutation(half);
        std::vector<int> kappa(static_cast<std::size_t>(n));
        for (int x = 0; x < half; ++x) {
            const int y = random.below(2) != 0 ? n - 1 - pairs[x] : pairs[x];
            kappa[static_cast<std::size_t>(x)] = y;
            kappa[static_cast<std::size_t>(x + half)] = n - 1 - y;
        }
        return kappa;
    };
    const std::vector<int> kappa = key();
    const std::vector<int> kappaA = key();
    const int down = static_cast<int>(random.below(static_cast<std::uint64_t>(n)));
    const int across = static_cast<int>(random.below(static_cast<std::uint64_t>(n)));
    auto square = std::make_unique<SplitSquare>(n);
    for (int x = 0; x < n; ++x) {
        const auto k = static_cast<std::size_t>(x);
        const int i = (x + down) % n;
        const int j = (x + across) % n;
        // A: κ'(i) in even columns, its complement in odd ones; B: κ(j) in even rows, its
        // complement in odd ones.
        square->rowNumber[0][k] = n * kappaA[static_cast<std::size_t>(i)] + 1;
        square->rowNumber[1][k] = n * (n - 1 - kappaA[static_cast<std::size_t>(i)]) + 1;
        square->columnSide[0][k] = static_cast<std::uint8_t>(j % 2);
        square->rowSide[0][k] = 0;
        square->columnNumber[0][k] = kappa[static_cast<std::size_t>(j)];
        square->columnNumber[1][k] = n - 1 - kappa[static_cast<std::size_t>(j)];
        square->rowSide[1][k] = static_cast<std::uint8_t>(i % 2);
        square->columnSide[1][k] = 0;
    }
    return square;
}

// Multiplication in the field of 2^r elements, r from 2, its elements the numbers below 2^r as
// polynomials over GF(2), modulo the first irreducible polynomial of degree r (found by trial
// division).
class BinaryField {
public:
    explicit BinaryField(int r) : r_(r), modulus_(irreducible(r)) {}
    unsigned times(unsigned a, unsigned b) const
    {
        unsigned product = 0;
        for (; b != 0; b >>= 1, a = reduced(a << 1))
            if ((b & 1) != 0)
                product ^= a;
        return product;
    }

private:
    unsigned reduced(unsigned a) const { return (a >> r_ & 1) != 0 ? a ^ modulus_ : a; }
    static unsigned remainder(unsigned a, unsigned b)
    {
        const auto degree = [](unsigned p) { return static_cast<int>(std::bit_width(p)) - 1; };
        for (int d = degree(a); d >= degree(b); d = degree(a))
            a ^= b << (d - degree(b));
        return a;
    }
    static unsigned irreducible(int r)
    {
        for (unsigned candidate = (1u << r) | 1;; candidate += 2) {
            bool divisible = false;
            for (unsigned divisor = 2; !divisible && static_cast<int>(std::bit_width(divisor)) - 1 <= r / 2; ++divisor)
                divisible = remainder(candidate, divisor) == 0;
            if (!divisible)
                return candidate;
        }
    }

    int r_;
    unsigned modulus_;
};

// The additive group of a product of fields of 9 and 27 elements, 3^k elements in all (k from 2),
// each element written as its k digits in base 3, a field's two or three digits together, the
// coefficients of 1, t, t² with t a root of t² + 1 (field of 9) or t³ - t + 1 (field of 27); both
// have no root mod 3, so are irreducible. Sums are digit by digit mod 3, by a table of the sums of
// halves of the digits.
class TernaryFields {
public:
    explicit TernaryFields(int k) : k_(k), half_(1)
    {
        for (int d = 0; d < (k + 1) / 2; ++d)
            half_ *= 3;
        const auto size = static_cast<std::size_t>(half_);
        sums_.resize(size * size);
        for (int a = 0; a < half_; ++a)
            for (int b = 0; b < half_; ++b) {
                int sum = 0;
                for (int place = 1; place < half_; place *= 3)
                    sum += (a / place % 3 + b / place % 3) % 3 * place;
                sums_[static_cast<std::size_t>(a * half_ + b)] = sum;
            }
    }
    int plus(int a, int b) const
    {
        return sums_[static_cast<std::size_t>(a / half_ * half_ + b / half_)] * half_ +
               sums_[static_cast<std::size_t>(a % half_ * half_ + b % half_)];
    }
    // a (t, t, ...), plus a once more where `plusOne`: a field of 27 in the lowest three digits
    // where k is odd, fields of 9 in the other pairs.
    int times(int a, bool plusOne) const
    {
        int product = 0;
        int place = 1;
        for (int d = 0; d < k_;) {
            const int size = d == 0 && k_ % 2 != 0 ? 3 : 2;
            const int c0 = a / place % 3, c1 = a / (place * 3) % 3;
            // (c0 + c1 t + c2 t²) t = -c1 + c0 t with t² = -1; -c2 + (c0 + c2) t + c1 t² with t³ = t - 1.
            int digits[3] = {(3 - c1) % 3, c0, 0};
            if (size == 3) {
                const int c2 = a / (place * 9) % 3;
                digits[0] = (3 - c2) % 3;
                digits[1] = (c0 + c2) % 3;
                digits[2] = c1;
            }
            for (int e = 0, at = place; e < size; ++e, at *= 3) {
                const int own = plusOne ? a / at % 3 : 0;
                product += (digits[e] + own) % 3 * at;
            }
            for (int e = 0; e < size; ++e)
                place *= 3;
            d += size;
        }
        return product;
    }

private:
    int k_;
    int half_;
    std::vector<int> sums_;
};

// Whether fieldSquare makes order n: n = 2^r 3^k q with q prime to 6, r and k each 0 or from 2.
bool madeByFields(int n)
{
    const int r = std::countr_zero(static_cast<unsigned>(n));
    int k = 0;
    for (int rest = n >> r; rest % 3 == 0; rest /= 3)
        ++k;
    return n >= 4 && r != 1 && k != 1;
}

// Orders n = 2^r 3^k q, q prime to 6, r and k each 0 or from 2 (madeByFields): n * s(A) + t(B) + 1
// for any permutations s and t, with A and B orthogonal Latin squares that are Latin along both
// diagonals too. Row i is (i1, i2, i3) with i = (i1 3^k + i2) q + i3, and likewise column j; then
// A = x i + j and B = y i + j part by part: i1 in the field of 2^r elements (x its element 2,
// y = x + 1, + exclusive or), i2 in the product of fields of 9 and 27 elements of TernaryFields
// (x = (t, t, ...), y = x + 1), i3 mod q (x = 2, y = 3).
// - Along a row j moves A and B one to one. n - 1 - i is, part by part, -i plus a constant: the
//   ones' complement of i1, which in the field of 2^r is i1 + the ones; 2 - d for each base-3 digit
//   d of i2; q - 1 - i3. So along a column, the leading diagonal and the other one A is x i,
//   (x + 1) i and (x - 1) i plus a constant, B likewise with y; and x, x ± 1, y, y ± 1 are units of
//   each part: x and x + 1 = x - 1 in the field of 2^r; t + c, c mod 3, in a field of 9 or 27,
//   which holds no t + c = 0 as t is no number mod 3; 2, 3, 1, 3, 4, 2 mod q. So every line meets
//   every A once and every B once, and sums to the magic sum whatever s and t are.
// - A - B = (x - y) i, x - y being 1, -1 and -1: it gives the row, and then A the column: normal.
// - The n largest numbers are those of one value of A: one in each line. Every (s, t) gives another
//   square: (n!)² of them.
class FieldSquare final : public Layer {
public:
    FieldSquare(int n, const std::vector<int>& s, const std::vector<int>& t)
        : Layer(n), ternary_(std::max(ternaryDigits(n), 2))
    {
        const int r = std::countr_zero(static_cast<unsigned>(n));
        const BinaryField field(r);
        p_ = 1;
        for (int d = 0; d < ternaryDigits(n); ++d)
            p_ *= 3;
        q_ = (n >> r) / p_;
        const auto size = static_cast<std::size_t>(n);
        for (auto* table : {&first_, &second_, &rowA_, &rowB_, &rowAp_, &rowBp_, &rowAq_, &rowBq_, &columnHigh_,
                            &columnMiddle_, &columnLow_})
            table->resize(size);
        for (std::size_t x = 0; x < size; ++x) {
            first_[x] = n * s[x] + 1;
            second_[x] = t[x];
            const auto high = static_cast<unsigned>(static_cast<int>(x) / (p_ * q_));
            const int middle = static_cast<int>(x) / q_ % p_;
            const int low = static_cast<int>(x) % q_;
            rowA_[x] = static_cast<int>(field.times(2, high));
            rowB_[x] = static_cast<int>(field.times(3, high));
            rowAp_[x] = p_ > 1 ? ternary_.times(middle, false) : 0;
            rowBp_[x] = p_ > 1 ? ternary_.times(middle, true) : 0;
            rowAq_[x] = 2 * low % q_;
            rowBq_[x] = 3 * low % q_;
            columnHigh_[x] = static_cast<int>(high);
            columnMiddle_[x] = middle;
            columnLow_[x] = low;
        }
    }
    std::int32_t cell(int i, int j) const override
    {
        return first_[symbol(rowA_[i], rowAp_[i], rowAq_[i], j)] + second_[symbol(rowB_[i], rowBp_[i], rowBq_[i], j)];
    }
    void row(std::int32_t* cells, int i, int j0, int j1) const override
    {
        const int a = rowA_[i], ap = rowAp_[i], aq = rowAq_[i], b = rowB_[i], bp = rowBp_[i], bq = rowBq_[i];
        if (p_ == 1) {
            for (int j = j0; j < j1; ++j)
                cells[j] = first_[symbol<false>(a, ap, aq, j)] + second_[symbol<false>(b, bp, bq, j)];
        } else {
            for (int j = j0; j < j1; ++j)
                cells[j] = first_[symbol(a, ap, aq, j)] + second_[symbol(b, bp, bq, j)];
        }
    }
    void column(std::int32_t* cells, int j, int i0, int i1) const override
    {
        for (int i = i0; i < i1; ++i)
            cells[i] = first_[symbol(rowA_[i], rowAp_[i], rowAq_[i], j)] +
                       second_[symbol(rowB_[i], rowBp_[i], rowBq_[i], j)];
    }
    bool largestOnATransversal() const override { return true; }

private:
    static int ternaryDigits(int n)
    {
        int k = 0;
        for (; n % 3 == 0; n /= 3)
            ++k;
        return k;
    }
    // The rows' loop knows whether there are base-3 digits, and leaves their test out where not.
    template <bool Ternary = true>
    int symbol(int high, int middle, int low, int j) const
    {
        const int sum = low + columnLow_[j];
        const int across = Ternary && p_ > 1 ? ternary_.plus(middle, columnMiddle_[j]) : 0;
        return ((high ^ columnHigh_[j]) * p_ + across) * q_ + (sum >= q_ ? sum - q_ : sum);
    }

    TernaryFields ternary_;
    int p_ = 1;
    int q_ = 1;
    std::vector<std::int32_t> first_, second_;
    std::vector<int> rowA_, rowB_, rowAp_, rowBp_, rowAq_, rowBq_, columnHigh_, columnMiddle_, columnLow_;
};

// Order 3m from a square Q of order m whose two base-m digits, Q - 1 = m a + b, are magic each on
// its own (every line of a sums alike, and of b), as the square of fields and this square itself
// are: each 3 x 3 block (I, J) holds one of the eight Lo Shu squares L, whose digits L - 1 = 3c + d
// are magic each on its own too (every line of c, and of d, sums to 3), and
//     cell - 1 = 3m (3a + c) + 3b + d,   a, b of Q's cell (I, J), c, d of the block's Lo Shu.
// - Each block holds the nine pairs (c, d) and the blocks the m² pairs (a, b): normal.
// - Row (I, r) meets the row I of blocks, each along its row r: it sums a and b over Q's row I
//   three times and c and d over a row of each Lo Shu; a column likewise; the leading diagonal
//   meets the blocks (I, I) along their leading diagonals, the other one the blocks (I, m - 1 - I)
//   along their others. Every term sums alike on every line: magic, whichever Lo Shu each block
//   holds. And 3a + c and 3b + d, its own two base-3m digits, are magic each on its own again.
// - Its 3m largest numbers are those with a = m - 1, Q's m largest, and c = 2, the Lo Shu's 7, 8
//   and 9, one in each of the block's rows and columns; of them only the 8 lies on a diagonal of
//   the Lo Shu (whose diagonals are 2 5 8 and 4 5 6). So where Q's m largest lie one in each line,
//   the two on its diagonals in two blocks (not the centre), the block on the leading diagonal
//   takes a Lo Shu with its 8 on its leading diagonal and the other block one with its 8 on its
//   other diagonal: the 3m largest then lie one in each row, column and diagonal too.
// - Blocks' Lo Shus are drawn by a hash of a random key of their row and one of their column; a
//   square of the family is told by its Lo Shus and its Q, read off as 3a + c = (cell - 1) / 3m:
//   8^(m²) of them for each Q.
class LoShuBlocks final : public Layer {
public:
    LoShuBlocks(std::unique_ptr<Layer> q, bool largestOnATransversal, Random* random)
        : Layer(3 * q->order()), q_(std::move(q))
    {
        const int m = q_->order();
        reciprocal_ = ~std::uint64_t{0} / static_cast<std::uint64_t>(m) + 1;
        const std::int32_t loShu[3][3] = {{2, 7, 6}, {9, 5, 1}, {4, 3, 8}};
        std::array<int, 4> eightOnLeading{}, eightOnOther{};
        std::size_t leadingCount = 0, otherCount = 0;
        for (std::size_t v = 0; v < Symmetries.size(); ++v) {
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    const auto [r, c] = Symmetries[v].source(3, i, j);
                    const std::int32_t l = loShu[r][c] - 1;
                    inner_[v][static_cast<std::size_t>(3 * i + j)] = 3 * m * (l / 3) + l % 3;
                }
            // The 8 (c = 2, d = 1) on the leading diagonal, or else on the other one.
            const bool leading = inner_[v][0] == 6 * m + 1 || inner_[v][8] == 6 * m + 1;
            (leading ? eightOnLeading[leadingCount++] : eightOnOther[otherCount++]) = static_cast<int>(v);
        }
        if (random) {
            for (auto* keys : {&rowKeys_, &columnKeys_}) {
                keys->resize(static_cast<std::size_t>(m));
                for (std::uint64_t& key : *keys)
                    key = random->next();
            }
        }
        // Q's m largest on its diagonals: in which block of each, and whether they are two.
        int leadingBlock = -1, otherBlock = -1;
        for (int x = 0; x < m; ++x) {
            if (q_->cell(x, x) > m * m - m)
                leadingBlock = x;
            if (q_->cell(x, m - 1 - x) > m * m - m)
                otherBlock = x;
        }
        largestOnATransversal_ = largestOnATransversal && q_->largestOnATransversal() && leadingBlock != otherBlock;
        if (largestOnATransversal_) {
            leadingBlock_ = leadingBlock;
            otherBlock_ = otherBlock;
            leadingVariant_ = eightOnLeading[random ? random->below(4) : 0];
            otherVariant_ = eightOnOther[random ? random->below(4) : 0];
        }
    }
    std::int32_t cell(int i, int j) const override
    {
        const int m = n_ / 3;
        const std::int32_t q = q_->cell(i / 3, j / 3) - 1;
        const int a = quotient(q);
        return 9 * m * a + 3 * (q - a * m) + 1 + inner_[variant(i / 3, j / 3)][static_cast<std::size_t>(i % 3 * 3 + j % 3)];
    }
    void row(std::int32_t* cells, int i, int j0, int j1) const override { line(cells, true, i, j0, j1); }
    void column(std::int32_t* cells, int j, int i0, int i1) const override { line(cells, false, j, i0, i1); }
    bool largestOnATransversal() const override { return largestOnATransversal_; }

private:
    std::size_t variant(int blockRow, int blockColumn) const
    {
        if (blockRow == leadingBlock_ && blockColumn == leadingBlock_)
            return static_cast<std::size_t>(leadingVariant_);
        if (blockRow == otherBlock_ && blockColumn == n_ / 3 - 1 - otherBlock_)
            return static_cast<std::size_t>(otherVariant_);
        if (rowKeys_.empty())
            return 0;
        const std::uint64_t mixed = (rowKeys_[static_cast<std::size_t>(blockRow)] ^
                                     columnKeys_[static_cast<std::size_t>(blockColumn)]) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(mixed >> 61);
    }
    // Row or column k, cells from..to-1, from Q's line k / 3 over the blocks they meet.
    void line(std::int32_t* cells, bool across, int k, int from, int to) const
    {
        const int m = n_ / 3;
        const int block = k / 3;
        const int first = from / 3, end = (to + 2) / 3;
        const ScratchRow qRow(m);
        std::int32_t* q = qRow.data();
        if (across)
            q_->row(q, block, first, end);
        else
            q_->column(q, block, first, end);
        // Along the line the block's Lo Shu is read at 3r, 3r + 1, 3r + 2 across, r, r + 3, r + 6 down.
        const int start = across ? k % 3 * 3 : k % 3;
        const int step = across ? 1 : 3;
        for (int x = first; x < end; ++x) {
            const std::int32_t value = q[x] - 1;
            const int a = quotient(value);
            const std::int32_t base = 9 * m * a + 3 * (value - a * m) + 1;
            const std::int32_t* inner = inner_[across ? variant(block, x) : variant(x, block)].data() + start;
            std::int32_t* to3 = cells + 3 * x;
            if (3 * x >= from && 3 * x + 3 <= to) {
                to3[0] = base + inner[0];
                to3[1] = base + inner[step];
                to3[2] = base + inner[2 * step];
                continue;
            }
            for (int y = std::max(from, 3 * x); y < std::min(to, 3 * x + 3); ++y)
                cells[y] = base + inner[(y - 3 * x) * step];
        }
    }
    // v / m for 0 <= v < m² by one multiplication (Granlund and Montgomery, 1994): ceil(2^64 / m)
    // is 2^64 / m plus less than 1, so the product over 2^64 exceeds v / m by less than
    // v / 2^64 < 1/m, which cannot carry it past a whole.
    int quotient(std::int32_t v) const
    {
        return static_cast<int>((static_cast<unsigned __int128>(static_cast<std::uint32_t>(v)) * reciprocal_) >> 64);
    }

    std::unique_ptr<Layer> q_;
    std::uint64_t reciprocal_ = 0;  // ceil(2^64 / m)
    std::array<std::array<std::int32_t, 9>, Symmetries.size()> inner_{};  // 3m c + d of each Lo Shu
    std::vector<std::uint64_t> rowKeys_, columnKeys_;
    bool largestOnATransversal_ = false;
    int leadingBlock_ = -1, otherBlock_ = -1;
    int leadingVariant_ = 0, otherVariant_ = 0;
};

bool associativeFour(const std::array<std::uint8_t, 16>& q)
{
    for (int k = 0; k < 16; ++k)
        if (q[k] + q[15 - k] != 17)
            return false;
    return true;
}

bool pandiagonalFour(const std::array<std::uint8_t, 16>& q)
{
    for (int d = 0; d < 4; ++d) {
        int down = 0;
        int up = 0;
        for (int i = 0; i < 4; ++i) {
            down += q[i * 4 + (d + i) % 4];
            up += q[i * 4 + (d - i + 4) % 4];
        }
        if (down != 34 || up != 34)
            return false;
    }
    return true;
}

// Whether 13 to 16 lie one in each row, each column and each diagonal.
bool largestOnATransversalFour(const std::array<std::uint8_t, 16>& q)
{
    int rows = 0;
    int columns = 0;
    int leading = 0;
    int other = 0;
    for (int k = 0; k < 16; ++k) {
        if (q[k] < 13)
            continue;
        rows |= 1 << (k / 4);
        columns |= 1 << (k % 4);
        leading += k / 4 == k % 4;
        other += k / 4 + k % 4 == 3;
    }
    return rows == 15 && columns == 15 && leading == 1 && other == 1;
}

// An order-4 square drawn evenly from those of the enumeration with the properties asked for (the
// first of them without a draw).
std::unique_ptr<Layer> orderFour(std::optional<Method> method, bool largestOnATransversal, Random* random)
{
    const auto& all = orderFourSquares();
    const auto wanted = [&](const std::array<std::uint8_t, 16>& q) {
        if (method == Method::Complement && !associativeFour(q))
            return false;
        if ((method == Method::Pandiagonal || method == Method::MostPerfect) && !pandiagonalFour(q))
            return false;
        return !largestOnATransversal || largestOnATransversalFour(q);
    };
    const bool every = !method && !largestOnATransversal;
    const auto count = every ? all.size() : static_cast<std::size_t>(std::count_if(all.begin(), all.end(), wanted));
    // The k-th of those wanted.
    std::size_t k = random ? random->below(count) : 0;
    auto q = all.begin();
    if (every) {
        q += static_cast<std::ptrdiff_t>(k);
    } else {
        for (;; ++q) {
            if (!wanted(*q))
                continue;
            if (k == 0)
                break;
            --k;
        }
    }
    return std::make_unique<HeldSquare>(4, std::vector<std::int32_t>(q->begin(), q->end()), largestOnATransversalFour(*q));
}

}  // namespace

void Layer::row(std::int32_t* cells, int i, int j0, int j1) const
{
    for (int j = j0; j < j1; ++j)
        cells[j] = cell(i, j);
}

void Layer::column(std::int32_t* cells, int j, int i0, int i1) const
{
    for (int i = i0; i < i1; ++i)
        cells[i] = cell(i, j);
}

// Each symmetry is a linear map of the cells' offsets from the centre, so two cells off the centre
// of a 3 x 3 square tell it apart from the seven others.
Symmetry composed(Symmetry outer, Symmetry inner)
{
    const auto through = [&](int i, int j) {
        const auto [a, b] = outer.source(3, i, j);
        return inner.source(3, a, b);
    };
    for (const Symmetry candidate : Symmetries)
        if (candidate.source(3, 0, 1) == through(0, 1) && candidate.source(3, 1, 0) == through(1, 0))
            return candidate;
    return {};
}

Turned::Turned(std::unique_ptr<Layer> inner, Symmetry symmetry)
    : Layer(inner->order()), inner_(std::move(inner)), symmetry_(symmetry)
{
}

std::int32_t Turned::cell(int i, int j) const
{
    const auto [r, c] = symmetry_.source(n_, i, j);
    return inner_->cell(r, c);
}

void Turned::row(std::int32_t* cells, int i, int j0, int j1) const
{
    line(cells, true, i, j0, j1);
}

void Turned::column(std::int32_t* cells, int j, int i0, int i1) const
{
    line(cells, false, j, i0, i1);
}

// Row k of the turned square is a row of the square when not swapped, a column when swapped; its
// column k the other way round. Which one, and whether read backwards, the flips say.
void Turned::line(std::int32_t* cells, bool across, int k, int from, int to) const
{
    const bool readsRow = across != symmetry_.swap;
    const int at = (readsRow ? symmetry_.flipRows : symmetry_.flipColumns) ? n_ - 1 - k : k;
    const bool backwards = readsRow ? symmetry_.flipColumns : symmetry_.flipRows;
    const auto fill = [&](std::int32_t* to, int first, int end) {
        if (readsRow)
            inner_->row(to, at, first, end);
        else
            inner_->column(to, at, first, end);
    };
    if (!backwards) {
        fill(cells, from, to);
        return;
    }
    const ScratchRow wholeRow(n_);
        std::int32_t* whole = wholeRow.data();
    fill(whole, n_ - to, n_ - from);
    for (int x = from; x < to; ++x)
        cells[x] = whole[n_ - 1 - x];
}

namespace {

thread_local std::vector<std::vector<std::int32_t>> scratchRows;
thread_local std::size_t scratchDepth = 0;

}  // namespace

ScratchRow::ScratchRow(int n)
{
    if (scratchRows.size() <= scratchDepth)
        scratchRows.emplace_back();
    std::vector<std::int32_t>& row = scratchRows[scratchDepth++];
    if (row.size() < static_cast<std::size_t>(n))
        row.resize(static_cast<std::size_t>(n));
    data_ = row.data();
}

ScratchRow::~ScratchRow()
{
    --scratchDepth;
}

Random::Random(std::uint64_t seed)
{
    for (std::uint64_t& word : state_) {
        seed += 0x9E3779B97F4A7C15;
        std::uint64_t z = seed;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
        word = z ^ (z >> 31);
    }
}

std::uint64_t Random::next()
{
    const auto rotl = [](std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
    const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
}

std::uint64_t Random::below(std::uint64_t bound)
{
    unsigned __int128 product = static_cast<unsigned __int128>(next()) * bound;
    auto low = static_cast<std::uint64_t>(product);
    if (low < bound) {
        const std::uint64_t threshold = (0 - bound) % bound;
        while (low < threshold) {
            product = static_cast<unsigned __int128>(next()) * bound;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return static_cast<std::uint64_t>(product >> 64);
}

std::vector<int> Random::permutation(int n)
{
    std::vector<int> p = identity(n);
    for (int k = n - 1; k > 0; --k)
        std::swap(p[static_cast<std::size_t>(k)], p[static_cast<std::size_t>(below(static_cast<std::uint64_t>(k) + 1))]);
    return p;
}

// Order n = 3m, m of fields that 3 does not divide, or divisible by 4 (n divisible by 12): Lo Shu
// blocks around Q, of fields where 3 does not divide m and of Lo Shu blocks again where it does.
// Q's m largest, one of its first Latin square's symbols, lie one in each line; for odd m the
// symbol at the centre is kept from the largest. Drawn, Q has s and t at random and is transposed
// or not: its numbers' high digits then lie along lines x i + j of another slope of the field
// (x j + i = c is 3x i + j = 3c for order 4), so the two halves share no square. Squares of
// fields of order 4 so number 2 (4!)², and the family 2 (4!)² 8^16 > (12!)² for n = 12; for m
// from 8, 8^(m²) alone is more than ((3m)!)² (at m = 8, 2^192 against 2^158; from 12 as
// (3m)! < (3m)^(3m) and m > 2 log2(3m)).
namespace {

std::unique_ptr<Layer> loShuBlocks(int n, bool largestOnATransversal, Random* random)
{
    const int m = n / 3;
    std::unique_ptr<Layer> q;
    if (m % 3 == 0) {
        q = loShuBlocks(m, largestOnATransversal, random);
    } else {
        std::vector<int> s = random ? random->permutation(m) : identity(m);
        const std::vector<int> t = random ? random->permutation(m) : identity(m);
        if (largestOnATransversal && m % 2 != 0) {
            const int centre = (m - 1) / 2;
            const auto a = static_cast<std::size_t>((FieldSquare(m, identity(m), identity(m)).cell(centre, centre) - 1) / m);
            if (s[a] == m - 1)
                std::swap(s[a], s[(a + 1) % static_cast<std::size_t>(m)]);
        }
        q = std::make_unique<FieldSquare>(m, s, t);
        if (random && random->below(2) != 0)
            q = std::make_unique<Turned>(std::move(q), Symmetry{true, false, false});
    }
    return std::make_unique<LoShuBlocks>(std::move(q), largestOnATransversal, random);
}

// Order 6 has no fourfold blocks around the Lo Shu that put its 6 largest one in each line (a
// search over every s, t, x and τ around each of its eight symmetries finds none). This square has
// them on the transversal (0, 0), (1, 4), (2, 1), (3, 5), (4, 2), (5, 3): a constraint search
// gave it, given 31 to 36 there and all else to fill.
std::unique_ptr<Layer> orderSix()
{
    return std::make_unique<HeldSquare>(6,
                                        std::vector<std::int32_t>{31, 28, 19, 14, 18, 1,  20, 2,  21, 24, 32, 12,
                                                                  22, 33, 3,  15, 13, 25, 23, 4,  26, 16, 8,  34,
                                                                  5,  27, 35, 6,  29, 9,  10, 17, 7,  36, 11, 30},
                                        true);
}

// Fourfold blocks around q, where they can be chosen.
std::unique_ptr<Layer> fourfoldBlocks(std::unique_ptr<Layer> q)
{
    auto blocks = std::make_unique<FourfoldBlocks>(std::move(q));
    if (!blocks->made())
        return nullptr;
    return blocks;
}

// Orders loShuBlocks takes that have no square of fields: those 3 divides once but 2 not once.
bool madeByLoShuBlocks(int n)
{
    return n % 3 == 0 && n / 3 % 3 != 0 && madeByFields(n / 3);
}

}  // namespace

std::unique_ptr<Layer> methodSquare(Method method, int n)
{
    return std::make_unique<MethodSquare>(method, n);
}

// The families, by order:
// - 1 and 3: the one square (the symmetry drawn after makes the 8 of order 3 equally likely);
// - 4: every square of the enumeration with the method's properties, equally likely: all 7040, or
//   with complement the 48 associative ones, with pandiagonal or most-perfect the 48 pandiagonal
//   ones (all of them most-perfect);
// - odd from 5: de la Hire's (n!)² pandiagonal squares where 3 does not divide n, the family of
//   fixed diagonals where it does; the walk's associative squares of either; the pandiagonal
//   method's by classes where 3 divides n;
// - divisible by 4 from 8, with no method: the square of fields renamed where 3 does not divide n,
//   Lo Shu blocks where it does; with complement the complement square renamed, its rows and
//   columns then permuted (associative); most-perfect ones with pandiagonal and most-perfect;
// - where no method is asked for and a sum needs the n largest numbers on a transversal, odd
//   orders 3 divides: the square of fields renamed, or Lo Shu blocks where 3 divides n once;
// - 6, 10, 14, ...: Strachey's quadrants or Conway's LUX blocks (one drawn where no method is
//   asked for) around a random odd square of order n / 2 turned at random, rows and columns then
//   permuted; where a sum needs the n largest on a transversal, fourfold blocks around such a
//   square of order n / 2, and at order 6 its own square permuted.
std::unique_ptr<Layer> randomSquare(int n, std::optional<Method> method, bool largestOnATransversal, Random& random)
{
    if (n == 1 || n == 3)
        return methodSquare(Method::Walk, n);
    if (n == 4)
        return orderFour(method, largestOnATransversal, &random);
    if (n % 2 != 0) {
        if (method == Method::Walk)
            return fixedDiagonals(n, true, random);
        if (n % 3 != 0)
            return delaHire(n, false, random);
        if (!method && largestOnATransversal && madeByFields(n))
            return std::make_unique<FieldSquare>(n, random.permutation(n), random.permutation(n));
        if (!method && largestOnATransversal && madeByLoShuBlocks(n))
            return loShuBlocks(n, true, &random);
        return method == Method::Pandiagonal ? pandiagonalByClasses(n, random) : fixedDiagonals(n, false, random);
    }
    if (n % 4 == 0) {
        if (method == Method::Pandiagonal || method == Method::MostPerfect)
            return renamedMostPerfect(n, random);
        if (!method && n % 3 != 0)
            return std::make_unique<FieldSquare>(n, random.permutation(n), random.permutation(n));
        if (!method)
            return loShuBlocks(n, largestOnATransversal, &random);
        return renamedComplement(n, method == Method::Complement, random);
    }
    if (n == 6 && !method && largestOnATransversal)
        return std::make_unique<PermutedSquare>(orderSix(), mirroredPermutation(n, random));
    if (!method && largestOnATransversal) {
        std::unique_ptr<Layer> q = randomSquare(n / 2, std::nullopt, true, random);
        if (auto blocks = fourfoldBlocks(std::make_unique<Turned>(std::move(q), Symmetries[random.below(Symmetries.size())])))
            return blocks;
        // Not seen, but the blocks are proven to fit only from order 26: the order's own square.
        return std::make_unique<PermutedSquare>(squareForAnySum(n), mirroredPermutation(n, random));
    }
    const Method around = method ? *method : random.below(2) != 0 ? Method::Lux : Method::Strachey;
    std::unique_ptr<Layer> inner = randomSquare(n / 2, std::nullopt, false, random);
    inner = std::make_unique<Turned>(std::move(inner), Symmetries[random.below(Symmetries.size())]);
    return std::make_unique<PermutedSquare>(std::make_unique<AroundSquare>(around, std::move(inner)),
                                            mirroredPermutation(n, random));
}

std::unique_ptr<Layer> squareForAnySum(int n)
{
    if (n == 4)
        return orderFour(std::nullopt, true, nullptr);
    if (n % 2 != 0 && n % 3 != 0)
        return methodSquare(Method::Pandiagonal, n);
    if (madeByFields(n))
        return std::make_unique<FieldSquare>(n, identity(n), identity(n));
    if (madeByLoShuBlocks(n))
        return loShuBlocks(n, true, nullptr);
    if (n == 6)
        return orderSix();
    if (n % 4 == 2) {
        std::unique_ptr<Layer> q = squareForAnySum(n / 2);
        return q ? fourfoldBlocks(std::move(q)) : nullptr;
    }
    return nullptr;
}

// A search over the cells in an order where every fourth cell of a line is forced by the other
// three: the first row's first three, the leading diagonal's middle two, the other diagonal's
// middle two, then one cell of the first column; the other eight follow, and must be new numbers
// from 1 to 16 with the last row and column summing to 34.
const std::vector<std::array<std::uint8_t, 16>>& orderFourSquares()
{
    static const std::vector<std::array<std::uint8_t, 16>> squares = [] {
        std::vector<std::array<std::uint8_t, 16>> found;
        std::array<int, 16> q{};
        unsigned used = 0;
        const auto take = [&](int k, int value) {
            if (value < 1 || value > 16 || (used >> value & 1) != 0)
                return false;
            q[k] = value;
            used |= 1u << value;
            return true;
        };
        const auto drop = [&](int k) { used &= ~(1u << q[k]); };
        // The cells forced once the eight free ones are placed, in the order they follow.
        const auto rest = [&] {
            const int forced[][4] = {
                {8, 0, 4, 12},    // (2,0) from column 0
                {7, 4, 5, 6},     // (1,3) from row 1
                {11, 8, 9, 10},   // (2,3) from row 2
                {13, 1, 5, 9},    // (3,1) from column 1
                {14, 2, 6, 10},   // (3,2) from column 2
            };
            int placed = 0;
            bool whole = true;
            for (const auto& f : forced) {
                if (!take(f[0], 34 - q[f[1]] - q[f[2]] - q[f[3]])) {
                    whole = false;
                    break;
                }
                ++placed;
            }
            if (whole && q[3] + q[7] + q[11] + q[15] == 34 && q[12] + q[13] + q[14] + q[15] == 34) {
                std::array<std::uint8_t, 16> square{};
                for (int k = 0; k < 16; ++k)
                    square[k] = static_cast<std::uint8_t>(q[k]);
                found.push_back(square);
            }
            for (int k = placed - 1; k >= 0; --k)
                drop(forced[k][0]);
        };
        for (int a = 1; a <= 16; ++a) {
            take(0, a);
            for (int b = 1; b <= 16; ++b) {
                if (!take(1, b))
                    continue;
                for (int c = 1; c <= 16; ++c) {
                    if (!take(2, c))
                        continue;
                    if (take(3, 34 - a - b - c)) {
                        for (int d = 1; d <= 16; ++d) {
                            if (!take(5, d))
                                continue;
                            for (int e = 1; e <= 16; ++e) {
                                if (!take(10, e))
                                    continue;
                                if (take(15, 34 - a - d - e)) {
                                    for (int f = 1; f <= 16; ++f) {
                                        if (!take(6, f))
                                            continue;
                                        for (int g = 1; g <= 16; ++g) {
                                            if (!take(9, g))
                                                continue;
                                            if (take(12, 34 - q[3] - f - g)) {
                                                for (int h = 1; h <= 16; ++h) {
                                                    if (!take(4, h))
                                                        continue;
                                                    rest();
                                                    drop(4);
                                                }
                                                drop(12);
                                            }
                                            drop(9);
                                        }
                                        drop(6);
                                    }
                                    drop(15);
                                }
                                drop(10);
                            }
                            drop(5);
                        }
                        drop(3);
                    }
                    drop(2);
                }
                drop(1);
            }
            drop(0);
        }
        return found;
    }();
    return squares;
}

SumMap sumMap(const Layer& square, bool keepProperties, std::int64_t sum)
{
    const int n = square.order();
    const auto wide = static_cast<__int128>(n);
    const __int128 cells = wide * wide;
    const __int128 normalSum = wide * (cells + 1) / 2;
    const __int128 difference = sum - normalSum;
    const auto order = [n] { return std::to_string(n); };
    const auto asked = [sum] { return std::to_string(sum); };
    SumMap map;
    map.sum = sum;
    // first + scale (v - 1) + raise for v from 1 to n², the raise for those above raisedAbove.
    const auto made = [&](__int128 first, __int128 scale, std::int32_t raisedAbove, __int128 raise) {
        const __int128 largest = first + scale * (cells - 1) + raise;
        if (first < std::numeric_limits<std::int64_t>::min() || largest > std::numeric_limits<std::int64_t>::max())
            throw SquareRefused("the numbers of a magic square of order " + order() + " with sum " + asked() +
                                " do not fit 64 bits");
        map.first = static_cast<std::int64_t>(first);
        map.scale = static_cast<std::int64_t>(scale);
        map.raisedAbove = raisedAbove;
        map.raise = static_cast<std::int64_t>(raise);
        map.smallest = static_cast<std::int64_t>(first);
        map.largest = static_cast<std::int64_t>(largest);
        return map;
    };
    constexpr std::int32_t None = std::numeric_limits<std::int32_t>::max();
    // Every 3 x 3 magic square has S/3 in its centre: the middle row, the middle column and the two
    // diagonals all pass through it, and together they cover the centre four times and every other
    // cell once, so they sum to 3S + 3c (all the cells and the centre c thrice more); they are
    // four lines, 4S. So c = S/3, and S is a multiple of 3.
    if (n == 3 && sum % 3 != 0)
        throw SquareRefused("no magic square of order 3 has sum " + asked() +
                            ": its centre is always a third of the sum, so give a multiple of 3");
    if (difference % n == 0) {
        // Every number moved by the same: every property stays, and the numbers stay as close
        // together as distinct numbers can be.
        return made(1 + difference / n, 1, None, 0);
    }
    if (keepProperties) {
        // 2M + b: even orders, whose normal sum is n/2 mod n, reach the multiples of n so, and with
        // positive numbers from the normal sum up only where b is not below -1.
        const __int128 rest = sum - 2 * normalSum;
        if (n % 2 == 0 && rest % n == 0 && (sum < normalSum || rest / n >= -1))
            return made(2 + rest / n, 2, None, 0);
        const std::string normal = std::to_string(static_cast<std::int64_t>(normalSum));
        throw SquareRefused("no square a * M + b of this method's square M has sum " + asked() + " at order " + order() +
                            ": give " + normal + " plus a multiple of " + order() +
                            (n % 2 == 0 ? ", or a multiple of " + order() + " below " + normal + " or from " +
                                              std::to_string(static_cast<std::int64_t>(2 * normalSum - n)) + " up"
                                        : std::string()) +
                            ", or no --method");
    }
    // squareForAnySum and randomSquare give such a square at every order from 4.
    if (!square.largestOnATransversal())
        throw std::logic_error("a sum of its own asked of a square without its largest numbers on a transversal");
    // Every number moved by b, and the n largest, one in each line, by d more: each line sums to
    // the normal sum plus n b + d, and the largest stay above the others and apart.
    const auto d = static_cast<int>(((difference % n) + n) % n);
    return made(1 + (difference - d) / n, 1, n * n - n, d);
}

}  // namespace core::squares
