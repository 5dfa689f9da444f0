/*
 * Builds the trace line of one API call as a JSON object and picks up the fault planned for that
 * call. The constructor asks the diagnostic state whether the call is traced and whether it must
 * fail, note() gathers fields while the call runs, and one of the finish methods adds the result
 * and writes the line. When diagnostics are off, the constructor stops at a single flag test.
 */
#include "ce/internal/diag.h"

#include <cstdio>
#include <string>

#include "ce/errors.h"
#include "ce/internal/diag_state.h"
#include "ce/internal/json_text.h"
#include "ce/internal/u16.h"

namespace ce::diag {
namespace {

// The leading comma is right for every field, because the line always opens with the "call" entry.
void append_field(std::string& out, const Field& field) {
    out += ", ";
    append_json_string(out, field.key);
    out += ": ";
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t>) {
                out += std::to_string(v);
            } else if constexpr (std::is_same_v<T, Hex>) {
                // Two quotes, 0x, eight digits and the terminator take 13 bytes.
                char buf[16];
                std::snprintf(buf, sizeof buf, "\"0x%08X\"", v.value);
                out += buf;
            } else if constexpr (std::is_same_v<T, Utf16>) {
                std::u16string_view text = v.length == Utf16::kNoLength
                                               ? u16view(v.text)
                                               : std::u16string_view(v.text, v.length);
                // An unpaired surrogate comes out as U+FFFD.
                append_json_string(out, to_utf8(text));
            } else {
                append_json_string(out, v);
            }
        },
        field.value);
}

}  // namespace

bool active() {
    return ce_private_diag_active();
}

CallRecord::CallRecord(const char* name, std::initializer_list<Field> args) : name_(name) {
    if (!ce_private_diag_active()) return;
    const ce_private_diag_start start = ce_private_diag_begin(name);
    // Taken before the traced test: a planned fault applies even when no trace is open.
    if (start.faulted) fault_ = start.fault;
    traced_ = start.traced;
    if (!traced_) return;
    fields_.reserve(128);
    for (const Field& field : args) append_field(fields_, field);
}

void CallRecord::note(Field field) {
    if (traced_) append_field(fields_, field);
}

// Call only when a fault was planned, since `fault_` is dereferenced unchecked.
BOOL CallRecord::fail_win32() const {
    SetLastError(*fault_);
    return FALSE;
}

void CallRecord::finish(Field result) {
    std::string line = "{\"call\": ";
    append_json_string(line, name_);
    line += fields_;
    if (fault_) line += ", \"injected\": true";
    append_field(line, result);
    line += "}\n";
    ce_private_diag_write(line.data(), line.size());
}

void CallRecord::finish_win32(BOOL ok) {
    // The error is noted first because finish() copies `fields_` into the line before it appends
    // the result.
    if (!ok) note(Field{"error", static_cast<uint32_t>(GetLastError())});
    finish(Field{"result", ok != FALSE});
}

void CallRecord::finish_value(bool failed, uintptr_t raw) {
    if (failed) {
        note(Field{"error", static_cast<uint32_t>(GetLastError())});
        finish(Field{"result", nullptr});
    } else {
        finish(Field{"result", Hex{static_cast<uint32_t>(raw)}});
    }
}

}  // namespace ce::diag
