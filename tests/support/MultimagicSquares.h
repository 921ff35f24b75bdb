#pragma once

// Bimagic and trimagic squares from the literature, for the checker's tests. The reference
// (ReferenceProperties) is what says they are.

#include "tests/support/ReferenceProperties.h"

namespace reference {

// Pfeffermann's bimagic square of order 8 (1890): sum 260, sum of squares 11180; its cubes' sums
// differ.
Matrix pfeffermann();

// A normal trimagic square of order 32, by the linear construction of Derksen, Eggermont and van
// den Essen ("Multimagic squares", American Mathematical Monthly 114, 2007).
Matrix trimagic32();

}  // namespace reference
