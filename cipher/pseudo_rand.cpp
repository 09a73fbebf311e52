// Seeded once from the clock; whoever else calls srand changes what follows.
#include "pseudo_rand.h"

#include <stdlib.h>
#include <time.h>

namespace {
bool seeded = false;
}

extern "C" uint32_t spPseudoRand(uint32_t lower, uint32_t upper) {
    if (!seeded) {
        srand(uint32_t(clock()) + uint32_t(time(nullptr)));
        const int skip = rand() & 0xFF;
        for (int i = 0; i < skip; ++i) rand();
        seeded = true;
    }
    const double f = rand() / 2147483647.0;
    return lower + uint32_t(upper * f);
}
