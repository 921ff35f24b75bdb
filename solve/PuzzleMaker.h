#pragma once

#include "solve/Completion.h"
#include "solve/SearchStop.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Puzzles with one answer: cells of a normal magic square blanked one after another, in a random
// order drawn from a seed, each kept blank only while the square stays the one normal magic square
// that completes the rest.
namespace solve {

struct Puzzle {
    std::vector<bool> blank;  // by cell, row-major
    int blanks = 0;
    // Whether it has as many blanks as were asked for (always, where none were).
    bool reached = false;
};

// The cells' order: a Fisher-Yates shuffle of 0..count-1 driven by std::mt19937_64 from the seed,
// each draw below a bound taken by rejection, so that a seed gives the same order everywhere.
std::vector<int> shuffledCells(int count, std::uint64_t seed);

// Up to this order every proof that a blank keeps the completion unique runs to its end, so that
// every cell left given is needed: the proofs of order 8 take from a second to minutes a puzzle.
inline constexpr int ProvenOrder = 8;

// Above ProvenOrder, the most search nodes a proof may take; past it the cell stays given, where one
// proof alone can take minutes.
inline constexpr std::uint64_t ProofBudget = 200'000;

// The puzzle of the order-n square (row-major, a normal magic square) for the seed, with `wanted`
// blanks, or without it as many as the order of the cells allows: every cell left given is then
// needed, but above ProvenOrder for those whose proof passed ProofBudget. A search that stop ends
// leaves the puzzle as far as it came, with stop.stopped() true. The proofs search by the strategy.
Puzzle makePuzzle(int n, std::span<const std::int32_t> square, std::uint64_t seed, std::optional<int> wanted,
                  SearchStop& stop, const Strategy& strategy = {});

}  // namespace solve
