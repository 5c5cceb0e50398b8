// Worker population decision: how many job workers the parent wants next tick. Pure: the caller
// supplies the counts and the machine load; logging and starting workers are left to the parent.
#pragma once

struct population_input {
    int min_worker;
    int max_worker;
    int workers;        // slots in use
    int busy;           // slots running a job
    int spawn_rate;
    double load_limit[3];  // 1, 5, 15 minute limits; 0 means none
    bool load_known;       // the load averages could be read
    double load[3];
};

enum population_reason {
    POP_NO_WORKERS,     // nobody there yet: start the minimum
    POP_AT_MAXIMUM,     // already at max-worker: no change
    POP_NOT_BUSY,       // too many idle workers: the minimum is enough
    POP_LOAD_LIMIT,     // a load limit holds growth back
    POP_GROW,           // spawn-rate more workers
};

struct population_decision {
    int target;
    population_reason reason;
    int busy_share;         // whole percent, 0 when there are no workers
    int limit_hit;          // index into load_limit for POP_LOAD_LIMIT, else -1
};

// Wants load averages only when the decision depends on them.
bool population_needs_load(const population_input &in);

population_decision adjust_number_of_worker(const population_input &in);
