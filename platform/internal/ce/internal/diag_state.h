// The process's one fault plan and trace.
//
// libcecore keeps them; every library of the layer reaches them through
// these C entry points, the only names besides the platform's API that
// libcecore exports. The prefix marks them as the layer's own: nothing
// outside the layer and its tests calls them.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// What the plan and the trace make of one call.
struct ce_private_diag_start {
    bool traced;   // a trace line is to be written
    bool faulted;  // the plan fails this call with `fault`
    uint32_t fault;
};

// Whether tracing or fault injection is in force at all: one relaxed atomic
// load.
bool ce_private_diag_active(void);

// Counts one call of `name` and says what to do with it.
ce_private_diag_start ce_private_diag_begin(const char* name);

// Appends one finished line (ending in '\n') to the trace, in one write.
void ce_private_diag_write(const char* line, size_t length);

// Replaces the fault plan (the syntax of CE_FAULTS) and restarts the counts.
// Returns false, leaving the plan as it was, when the text does not parse.
bool ce_private_diag_set_fault_plan(const char* plan, size_t length);

// Replaces the trace file; an empty path stops tracing.
void ce_private_diag_set_trace_file(const char* path);
}
