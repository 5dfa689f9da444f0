// The layer's trace, read back by a test.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ce::testing {

// Replaces the process's fault plan (the syntax of CE_FAULTS) and restarts
// its counts. Returns false, leaving the plan as it was, when the text does
// not parse.
bool set_fault_plan(std::string_view plan);
// Replaces the process's trace file; an empty path stops tracing.
void set_trace_file(const std::string& path);

// Traces every platform call of this process into a file of its own for the
// life of the object.
class TraceCapture {
  public:
    explicit TraceCapture(std::string path);
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // Every line so far, one JSON object each.
    std::vector<std::string> lines() const;
    // The lines of the calls named `call`, in order.
    std::vector<std::string> calls(const std::string& call) const;

  private:
    std::string path_;
};

// The value of `key` in a trace line: a string's text (unescaped), or the
// literal as written (a number, true, false, null); "" when the key is
// missing.
std::string field(const std::string& line, const std::string& key);

// `text` as a JSON string with its quotes and backslashes escaped: how the
// trace writes a text without control characters.
std::string json_quoted(std::string_view text);

// The call name of a trace line.
inline std::string call_name(const std::string& line) {
    return field(line, "call");
}

}  // namespace ce::testing
