// The population decision, case by case.
#include "population.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: limit1 and load1 fill only index 0 of the three-element arrays, and name
// is printed when a row fails.
struct Case {
    const char *name;
    int min, max, workers, busy, spawn;
    double limit1, load1;
    bool load_known;
    int target;
    population_reason reason;
};

// Several rows sit right at a threshold: 1 of 4 busy leaves 3 idle and 2 of 4 leaves 2; 45 of 50
// is a share of exactly 90 and 46 of 50 is 92.
const Case cases[] = {
    {"nobody yet starts the minimum", 3, 20, 0, 0, 1, 0, 0, true, 3, POP_NO_WORKERS},
    {"at the maximum nothing changes", 1, 4, 4, 4, 1, 0, 0, true, 4, POP_AT_MAXIMUM},
    {"no job running keeps the minimum", 2, 20, 5, 0, 1, 0, 0, true, 2, POP_NOT_BUSY},
    {"4 workers 1 busy: 3 idle, no growth", 1, 20, 4, 1, 1, 0, 0, true, 1, POP_NOT_BUSY},
    {"4 workers 2 busy: 2 idle, growth", 1, 20, 4, 2, 1, 0, 0, true, 5, POP_GROW},
    {"all busy grows by spawn-rate", 1, 20, 5, 5, 3, 0, 0, true, 8, POP_GROW},
    {"growth stops at the maximum", 1, 6, 5, 5, 3, 0, 0, true, 6, POP_GROW},
    {"share above 90 with many idle grows", 1, 100, 50, 46, 1, 0, 0, true, 51, POP_GROW},
    {"share of exactly 90 with 5 idle does not", 1, 100, 50, 45, 1, 0, 0, true, 1, POP_NOT_BUSY},
    {"load above the limit holds", 1, 20, 3, 3, 1, 1.5, 2.0, true, 3, POP_LOAD_LIMIT},
    {"load equal to the limit holds", 1, 20, 3, 3, 1, 2.0, 2.0, true, 3, POP_LOAD_LIMIT},
    {"load below the limit grows", 1, 20, 3, 3, 1, 2.5, 2.0, true, 4, POP_GROW},
    {"unreadable load does not hold growth", 1, 20, 3, 3, 1, 0.5, 0, false, 4, POP_GROW},
};

TEST(AdjustNumberOfWorker, Table) {
    for (const Case &c : cases) {
        // Value initialisation zeroes the limits and loads at index 1 and 2, so those limits count
        // as none and only the row's own limit can hold growth back.
        population_input in{};
        in.min_worker = c.min;
        in.max_worker = c.max;
        in.workers = c.workers;
        in.busy = c.busy;
        in.spawn_rate = c.spawn;
        in.load_limit[0] = c.limit1;
        in.load[0] = c.load1;
        in.load_known = c.load_known;
        population_decision d = adjust_number_of_worker(in);
        EXPECT_EQ(d.target, c.target) << c.name;
        EXPECT_EQ(d.reason, c.reason) << c.name;
    }
}

TEST(AdjustNumberOfWorker, LimitsAreTriedInOrderAndZeroMeansNone) {
    population_input in{};
    in.min_worker = 1;
    in.max_worker = 20;
    in.workers = in.busy = 4;
    in.spawn_rate = 1;
    in.load_known = true;
    in.load[0] = in.load[1] = in.load[2] = 3.0;
    // Index 0 keeps a limit of 0 and is skipped although its load is 3.0. Index 1 then ends the
    // search with 2.0 <= 3.0, before index 2, which is exceeded as well, is looked at.
    in.load_limit[1] = 2.0;
    in.load_limit[2] = 1.0;
    population_decision d = adjust_number_of_worker(in);
    EXPECT_EQ(d.reason, POP_LOAD_LIMIT);
    EXPECT_EQ(d.limit_hit, 1);
    EXPECT_EQ(d.busy_share, 100);
}

TEST(AdjustNumberOfWorker, LoadIsOnlyWantedWhenGrowthIsPossible) {
    population_input in{};
    in.min_worker = 1;
    in.max_worker = 20;
    in.workers = 4;
    in.busy = 1;
    EXPECT_FALSE(population_needs_load(in));
    in.busy = 2;
    EXPECT_TRUE(population_needs_load(in));
    // 20 of 20 busy would pass both busy thresholds, but being at max_worker rules growth out
    // first.
    in.workers = in.busy = 20;
    EXPECT_FALSE(population_needs_load(in));
}

}  // namespace
