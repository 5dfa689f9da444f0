/*
 * Controls the fault plan and trace file of the process through the diagnostic state, and reads
 * the trace back as text. A capture directs the trace to its own path, then reopens that file for
 * every query, so results grow as calls are made. Lines are searched for one key at a time by
 * plain text matching, not by a full JSON parser.
 */
#include "ce/testing/trace.h"

#include <fstream>

#include "ce/internal/diag_state.h"

namespace ce::testing {

bool set_fault_plan(std::string_view plan) {
    return ce_private_diag_set_fault_plan(plan.data(), plan.size());
}

void set_trace_file(const std::string& path) {
    ce_private_diag_set_trace_file(path.c_str());
}

TraceCapture::TraceCapture(std::string path) : path_(std::move(path)) {
    set_trace_file(path_);
}

// Stops tracing altogether; a trace file set before the capture is not restored, so captures do
// not nest.
TraceCapture::~TraceCapture() {
    set_trace_file("");
}

std::vector<std::string> TraceCapture::lines() const {
    std::vector<std::string> out;
    // A file that does not exist yet gives no lines rather than an error.
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<std::string> TraceCapture::calls(const std::string& call) const {
    std::vector<std::string> out;
    for (const std::string& line : lines())
        if (call_name(line) == call) out.push_back(line);
    return out;
}

std::string field(const std::string& line, const std::string& key) {
    // The match needs exactly one space after the colon, as in {"call": "x"}.
    const std::string marker = "\"" + key + "\": ";
    size_t at = 0;
    // Keys are written right after "{" or ", "; skip matches inside strings.
    for (;;) {
        at = line.find(marker, at);
        if (at == std::string::npos) return "";
        if (at > 0 &&
            (line[at - 1] == '{' || (at > 1 && line[at - 1] == ' ' && line[at - 2] == ',')))
            break;
        ++at;
    }
    size_t p = at + marker.size();
    if (p < line.size() && line[p] == '"') {
        std::string text;
        for (++p; p < line.size() && line[p] != '"'; ++p) {
            // A backslash that is the line's last character has nothing to escape and is kept as
            // text.
            if (line[p] != '\\' || p + 1 >= line.size()) {
                text += line[p];
                continue;
            }
            char e = line[++p];
            switch (e) {
                case 'n':
                    text += '\n';
                    break;
                case 'r':
                    text += '\r';
                    break;
                case 't':
                    text += '\t';
                    break;
                case 'u':
                    text += static_cast<char>(std::stoi(line.substr(p + 1, 4), nullptr, 16));
                    p += 4;
                    break;
                default:
                    text += e;
            }
        }
        return text;
    }
    // A literal ends at the next comma or brace: from `12, "b": 3}` comes "12".
    size_t end = line.find_first_of(",}", p);
    return line.substr(p, end - p);
}

std::string json_quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace ce::testing
