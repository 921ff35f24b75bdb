#pragma once

#include "solve/Givens.h"
#include "solve/SearchStop.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The completions of a partly filled square into normal magic squares that meet the rules.
//
// A line (or, with the rules beyond the lines, a pair or block of cells) with a single blank left
// fixes that blank at once, and the fixed blank may leave another line with one; this is done
// before any search, so that a huge square with few blanks is filled in the time it takes to read.
// The blanks still open become the variables of a constraint model on Gecode: each takes the
// numbers no given cell uses, every line with an open blank sums to what the magic sum leaves, and
// all of them are different. A depth-first search finds the completions one after another.
namespace solve {

// How the model is posted and searched; the defaults are the fastest on the benchmarks.
struct Strategy {
    enum class Distinct { Domain, Bounds, Values };
    enum class Branching { FewestValues, InOrder, MostFailures };
    Distinct distinct = Distinct::Values;  // all-different: domain-consistent, bounds- or value-propagating
    Branching branching = Branching::MostFailures;  // the blank to try next
};

struct Completions {
    // Completions found: up to the most asked for, fewer when the search was stopped.
    std::uint64_t count = 0;
    // Whether the search ended on its own: then a count below the most asked for is all there is.
    bool finished = false;
    // The first completion: the number of each blank, in the order of Givens::blanks().
    std::vector<std::int32_t> first;
    // Where none exists and given cells already break a rule, the first such fault: "row 2 has
    // 3 + 40, more than the sum 34 allows", "17 is given twice".
    std::optional<std::string> fault;
};

// A number one blank must not take: the completions of a puzzle that differ from a known one where
// that blank is.
struct Avoided {
    std::size_t blank = 0;  // its index in Givens::blanks()
    std::int32_t number = 0;
};

// Looks for up to `most` completions (0: all of them), until the search ends or stop says so.
// Throws std::bad_alloc when memory runs out, std::range_error where a line's sum of many blanks
// is past the solver's 32-bit arithmetic (only above order 32768).
Completions complete(const Givens& givens, std::uint64_t most, SearchStop& stop, const Strategy& strategy = {},
                     std::optional<Avoided> avoided = std::nullopt);

}  // namespace solve
