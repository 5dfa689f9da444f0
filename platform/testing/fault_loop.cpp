/*
 * Makes one unfaulted run, reads the calls it traced, turns them into fault plans and repeats the
 * scenario under each plan. Every run starts from a fresh store and forks; the child sends its
 * verdict back through a pipe, and the parent adds what the exit status and the store's integrity
 * show. The runs share the store and the two trace files, so they must go one after another.
 */
#include "ce/testing/fault_loop.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>

#include "ce/testing/temp_dir.h"
#include "ce/testing/trace.h"

namespace ce::testing {
namespace {

constexpr const char* kHresultFault = "0x80004005";  // MAPI_E_CALL_FAILED
constexpr const char* kErrorFault = "31";            // ERROR_GEN_FAILURE
// A run still going after this long hangs; its child is ended.
constexpr unsigned kRunSeconds = 60;

// A missing file gives no lines, and a last line without a newline still counts.
std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> lines;
    std::string text = std::filesystem::exists(path) ? read_file(path) : std::string();
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The plans that fail each call of `calls` in turn, known by its name and its
// number among the calls of that name; with `and_later` every later call of
// the name fails too. A call whose trace line has no result cannot fail.
std::vector<std::string> plans_for(const std::vector<std::string>& calls, bool and_later) {
    std::map<std::string, int> seen;
    std::vector<std::string> plans;
    for (const std::string& line : calls) {
        const std::string name = call_name(line);
        const std::string result = field(line, "result");
        // Counted before the skip below, so that the number covers every call of the name,
        // failable or not.
        const int nth = ++seen[name];
        if (result == "null") continue;
        const bool hresult = result.rfind("0x", 0) == 0;
        // The second call of a name F whose result starts with "0x" gives "F#2=0x80004005", or
        // "F#2+=0x80004005" with and_later.
        plans.push_back(name + "#" + std::to_string(nth) + (and_later ? "+" : "") + "=" +
                        (hresult ? kHresultFault : kErrorFault));
    }
    return plans;
}

// Gives "ok", the first problem SQLite reports, or the opening text when any step fails. Opening
// for writing lets SQLite roll back a journal that a killed run left, and without the create flag
// a missing store stays an error.
std::string integrity_of(const std::string& store) {
    sqlite3* db = nullptr;
    std::string verdict = "cannot open the store";
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &query, nullptr) == SQLITE_OK &&
            sqlite3_step(query) == SQLITE_ROW)
            verdict = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
        // The verdict already holds its own copy of the column's text, which is freed here.
        sqlite3_finalize(query);
    }
    sqlite3_close(db);
    return verdict;
}

void fresh_store(const FaultScenario& scenario) {
    // A log or journal left from the last run would otherwise be applied to the new copy. The
    // store is deleted first, so it must not be the same file as pristine_store.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(scenario.store + suffix);
    std::filesystem::copy_file(scenario.pristine_store, scenario.store);
}

// The live objects that MAPIUninitialize found, as its trace line says; ""
// when it did not run.
std::string live_objects(const std::string& finish_trace) {
    for (const std::string& line : lines_of(finish_trace))
        if (call_name(line) == "MAPIUninitialize") return field(line, "live_objects");
    return "";
}

// One run, in the child: what broke, or "".
std::string run_in_child(const FaultScenario& scenario, const std::string& plan,
                         const std::string& act_trace, const std::string& finish_trace) {
    try {
        // Neither the plan nor the trace is set yet, so these calls are neither failed nor
        // counted.
        scenario.prepare();
        // A tool that the scenario starts reads the plan and the trace from
        // its environment; this process is told directly.
        setenv("CE_FAULTS", plan.c_str(), 1);
        setenv("CE_TRACE", act_trace.c_str(), 1);
        ce::testing::set_trace_file(act_trace);
        if (!ce::testing::set_fault_plan(plan)) return "the plan does not parse";
        const std::string outcome = scenario.act();
        // Cleared before finish, so that the cleanup runs without faults. Its calls go to a trace
        // of their own, which leaves the act trace holding the counted calls alone.
        ce::testing::set_fault_plan("");
        unsetenv("CE_FAULTS");
        unsetenv("CE_TRACE");
        ce::testing::set_trace_file(finish_trace);
        scenario.finish();
        ce::testing::set_trace_file("");
        // The scenario's own complaint comes first; the live objects are looked at only after an
        // accepted outcome.
        if (!outcome.empty()) return outcome;
        if (!scenario.uninitializes) return "";
        const std::string live = live_objects(finish_trace);
        if (live.empty()) return "MAPIUninitialize did not run";
        if (live != "0") return live + " interface objects alive at MAPIUninitialize";
        return "";
    } catch (const std::exception& e) {
        // An exception must not leave this function: it would unwind the forked copy of the test
        // program instead of reaching the pipe.
        return std::string("threw: ") + e.what();
    } catch (...) {
        return "threw";
    }
}

// Runs the scenario under `plan` in a child process; what broke, or "".
std::string run_once(const FaultScenario& scenario, const std::string& plan,
                     const std::string& act_trace, const std::string& finish_trace) {
    fresh_store(scenario);
    // Emptied so that a run that ends early is not judged by the lines of the run before.
    for (const std::string& trace : {act_trace, finish_trace}) write_file(trace, "");
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return "no pipe for the run";
    const pid_t child = fork();
    if (child < 0) return "no child for the run";
    if (child == 0) {
        close(pipe_ends[0]);
        // The signal's default action ends a hung child, and the parent then reports it as a crash
        // with that signal's name.
        alarm(kRunSeconds);
        const std::string problem = run_in_child(scenario, plan, act_trace, finish_trace);
        [[maybe_unused]] ssize_t written = write(pipe_ends[1], problem.data(), problem.size());
        // Leaves without running the exit handlers and static destructors, or flushing the
        // buffered output, that the child inherited from the test process.
        _exit(0);
    }
    // While the parent kept this end open, the loop below would never read the end of the pipe.
    close(pipe_ends[1]);
    std::string problem;
    char buffer[512];
    // Reading comes before waitpid, because a child with a long message would block on a full pipe
    // and never exit. An interrupted read is tried again.
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) != 0;)
        if (n > 0) problem.append(buffer, static_cast<size_t>(n));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A crash replaces whatever the child had written.
    if (WIFSIGNALED(status))
        problem = std::string("crashed: ") + strsignal(WTERMSIG(status));
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        problem = "crashed: exit status " + std::to_string(WEXITSTATUS(status));
    // Checked after a crash too, once the child is gone; a damaged store is added to the problem
    // already found.
    const std::string integrity = integrity_of(scenario.store);
    if (integrity != "ok") problem += (problem.empty() ? "" : "; ") + ("store: " + integrity);
    return problem;
}

}  // namespace

// With ten traced calls, two of them without a result, this makes 1 + 2 * 8 = 17 runs, while
// report.calls is 10.
FaultLoopReport run_fault_loop(const FaultScenario& scenario) {
    TempDir dir;
    const std::string act_trace = dir.file("act.jsonl");
    const std::string finish_trace = dir.file("finish.jsonl");
    FaultLoopReport report;
    auto run = [&](const std::string& plan) {
        ++report.runs;
        const std::string problem = run_once(scenario, plan, act_trace, finish_trace);
        if (!problem.empty())
            report.problems.push_back((plan.empty() ? "no fault" : plan) + ": " + problem);
    };
    run("");
    // Read at once, since the next run empties the file. If the unfaulted run broke off, the loop
    // goes on with the calls traced until then.
    const std::vector<std::string> calls = lines_of(act_trace);
    report.calls = calls.size();
    for (bool and_later : {false, true})
        for (const std::string& plan : plans_for(calls, and_later)) run(plan);
    return report;
}

std::string broken_promises(const FaultLoopReport& report) {
    // Without this, a scenario that calls nothing would pass with no fault tried.
    if (report.calls == 0) return "the scenario makes no platform call to fail\n";
    if (report.problems.empty()) return "";
    std::string text = std::to_string(report.problems.size()) + " of " +
                       std::to_string(report.runs) + " runs broke a promise:\n";
    for (const std::string& problem : report.problems) text += problem + "\n";
    return text;
}

}  // namespace ce::testing
