/*
 * Holds the process-wide fault plan and trace file behind a small C interface. The first call
 * through that interface builds the state from CE_FAULTS and CE_TRACE; the setters can replace
 * either one later. A traced or faulted API call first tests the active flag, then
 * ce_private_diag_begin counts it and looks up its fault, and ce_private_diag_write appends its
 * finished line. One lock guards the rules, the counts and the writing.
 */
#include "ce/internal/diag_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

#ifdef _WIN32
// The trace's bytes as they are (no CR before each LF), and no descriptor
// handed to the programs the process starts.
constexpr int kTraceFlags = O_BINARY | O_NOINHERIT;
#else
constexpr int kTraceFlags = O_CLOEXEC;
#endif

// Fails the call numbered `nth`, counted from 1, with `code`; with `and_later`, the calls after it
// fail too.
struct Rule {
    uint64_t nth;
    bool and_later;
    uint32_t code;
};

// The process's plan and trace. Invariants:
//  1. `active` is true exactly when a trace file is open or a rule exists.
//  2. `counts` holds, per call name, the calls made since the plan was set;
//     it is kept only while rules exist.
struct State {
    std::mutex lock;
    std::unordered_map<std::string, std::vector<Rule>> rules;
    std::unordered_map<std::string, uint64_t> counts;
    // Atomic because ce_private_diag_begin reads it without the lock.
    std::atomic<int> trace_fd{-1};
    std::atomic<bool> active{false};

    State() {
        if (const char* plan = std::getenv("CE_FAULTS")) {
            if (!parse(plan, rules))
                std::fprintf(stderr, "CE_FAULTS: cannot read the plan \"%s\"; no faults planned\n",
                             plan);
        }
        if (const char* path = std::getenv("CE_TRACE"); path && *path) open_trace(path);
        refresh();
    }

    // Must run after each change to the rules or the trace file, or invariant 1 breaks. Relaxed
    // order is enough because the flag guards no data: the rules and the writing are reached under
    // the lock.
    void refresh() { active.store(trace_fd >= 0 || !rules.empty(), std::memory_order_relaxed); }

    void open_trace(const std::string& path) {
        // The old file is closed first, so an empty path simply ends the trace, and a path that
        // cannot be opened leaves none open.
        if (trace_fd >= 0) ::close(trace_fd.exchange(-1));
        trace_fd = path.empty()
                       ? -1
                       : ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | kTraceFlags, 0644);
        if (!path.empty() && trace_fd < 0)
            std::fprintf(stderr, "CE_TRACE: cannot open \"%s\"\n", path.c_str());
    }

    static bool parse_code(std::string_view text, uint32_t& code) {
        if (text.empty()) return false;
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            auto [p, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), code, 16);
            return ec == std::errc{} && p == text.data() + text.size();
        }
        // Parsed in 64 bits so that both signed and unsigned spellings of a 32-bit code fit: -1
        // and 4294967295 both give 0xFFFFFFFF.
        int64_t v = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
        if (ec != std::errc{} || p != text.data() + text.size() || v < INT32_MIN || v > UINT32_MAX)
            return false;
        code = static_cast<uint32_t>(v);
        return true;
    }

    // NAME#N=CODE or NAME#N+=CODE, separated by ';'.
    static bool parse(std::string_view plan,
                      std::unordered_map<std::string, std::vector<Rule>>& out) {
        // Rules are gathered here and moved out only when the whole plan has been read, so a bad
        // plan leaves `out` as it was.
        std::unordered_map<std::string, std::vector<Rule>> parsed;
        while (!plan.empty()) {
            size_t end = plan.find(';');
            std::string_view item = plan.substr(0, end);
            plan = end == std::string_view::npos ? std::string_view{} : plan.substr(end + 1);
            // Empty items are skipped, so a trailing ';' is allowed.
            if (item.empty()) continue;
            // In "Sleep#2+=0x5" the name ends at '#', the count is "2+" and the code is "0x5". The
            // '=' is searched for from the '#' on.
            size_t hash = item.rfind('#');
            size_t eq = item.find('=', hash == std::string_view::npos ? 0 : hash);
            if (hash == std::string_view::npos || hash == 0 || eq == std::string_view::npos)
                return false;
            std::string_view count = item.substr(hash + 1, eq - hash - 1);
            Rule rule{0, false, 0};
            if (!count.empty() && count.back() == '+') {
                rule.and_later = true;
                count.remove_suffix(1);
            }
            auto [p, ec] = std::from_chars(count.data(), count.data() + count.size(), rule.nth);
            if (ec != std::errc{} || p != count.data() + count.size() || rule.nth == 0)
                return false;
            if (!parse_code(item.substr(eq + 1), rule.code)) return false;
            parsed[std::string(item.substr(0, hash))].push_back(rule);
        }
        out = std::move(parsed);
        return true;
    }

    std::optional<uint32_t> next_fault(const char* name) {
        std::lock_guard guard(lock);
        if (rules.empty()) return std::nullopt;
        auto it = rules.find(name);
        // A call whose name has no rule is not counted.
        if (it == rules.end()) return std::nullopt;
        uint64_t n = ++counts[name];
        // The first matching rule wins, in plan order. With "Sleep#2=5;Sleep#1+=7", the first call
        // gets 7, the second 5 and the third 7.
        for (const Rule& rule : it->second)
            if (n == rule.nth || (rule.and_later && n > rule.nth)) return rule.code;
        return std::nullopt;
    }

    void write(std::string_view line) {
        std::lock_guard guard(lock);
        // The trace may have been closed since the call began, so the descriptor is tested again
        // under the lock.
        if (trace_fd < 0) return;
        // One write per line: lines of several processes appending to one
        // file never interleave.
        const char* p = line.data();
        size_t left = line.size();
        while (left > 0) {
            ssize_t n = ::write(trace_fd, p, left);
            if (n <= 0) return;
            p += n;
            left -= static_cast<size_t>(n);
        }
    }
};

State& state() {
    static State* s = new State;  // never destroyed: calls may come from other destructors
    return *s;
}

}  // namespace

extern "C" {

bool ce_private_diag_active(void) {
    return state().active.load(std::memory_order_relaxed);
}

ce_private_diag_start ce_private_diag_begin(const char* name) {
    State& s = state();
    // Runs whether or not a trace is open, as it also advances the call's count.
    const std::optional<uint32_t> fault = s.next_fault(name);
    return {s.trace_fd >= 0, fault.has_value(), fault.value_or(0)};
}

void ce_private_diag_write(const char* line, size_t length) {
    state().write(std::string_view(line, length));
}

bool ce_private_diag_set_fault_plan(const char* plan, size_t length) {
    State& s = state();
    std::lock_guard guard(s.lock);
    if (!State::parse(std::string_view(plan, length), s.rules)) return false;
    // The new plan counts from its own first call. A plan that cannot be read returns above,
    // keeping the old rules and their counts.
    s.counts.clear();
    s.refresh();
    return true;
}

void ce_private_diag_set_trace_file(const char* path) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.open_trace(path);
    s.refresh();
}
}
