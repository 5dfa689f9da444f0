// The fault loop: a scenario run once to count the platform calls it makes
// (through the trace), then once per call with that call failing, and once
// per call with that call and every later call of its name failing. Each run
// happens in a child process of its own, so that a crash or a hang names
// the fault that caused it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace ce::testing {

struct FaultScenario {
    // The store file a run works on, copied afresh from `pristine_store`
    // before each run; after each run `PRAGMA integrity_check` must give ok.
    std::string pristine_store;
    std::string store;
    // Runs first, with no fault planned: loads, logs on, opens what the
    // counted part needs.
    std::function<void()> prepare;
    // The counted part, whose calls the loop fails. Returns "" when its
    // outcome is one the scenario accepts (its result, or its documented
    // failure value), else what came instead.
    std::function<std::string()> act;
    // Releases everything; with `uninitializes`, MAPIUninitialize runs here
    // and must find no interface object alive.
    std::function<void()> finish;
    bool uninitializes = true;
};

struct FaultLoopReport {
    size_t calls = 0;  // the platform calls of the counted part, unfaulted
    size_t runs = 0;   // the runs made, the unfaulted one included
    // One line per run that broke a promise: its fault plan and what broke.
    std::vector<std::string> problems;
};

// The code a planned fault gives: MAPI_E_CALL_FAILED to a call that returns
// an HRESULT or a handle, ERROR_GEN_FAILURE as the last error to the others.
// Calls without a result (MAPIUninitialize, LocalFree, Sleep) are not failed.
FaultLoopReport run_fault_loop(const FaultScenario& scenario);

// "" when the loop failed at least one call and every run kept its
// promises; else what went wrong, one problem a line, for a failure message.
std::string broken_promises(const FaultLoopReport& report);

}  // namespace ce::testing
