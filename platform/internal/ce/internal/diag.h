// Observation and fault injection: the one path every platform call takes.
//
// Each call of the layer is wrapped in a `ce::diag::Call`:
//
//     ce::diag::Call call{"IMAPITable::QueryRows", {{"rows", n}, {"flags", flags}}};
//     return call.hresult([&] { return table.query_rows(n, rows); });
//
// The wrapper counts the call, consults the fault plan (a planned fault
// replaces the body and returns the failure in the call's own form), runs the
// body and appends one JSON line to the trace. With neither a trace nor a
// fault plan in force the wrapper costs one relaxed atomic load.
//
// The wrapper is also where a call's exceptions end: what the body throws
// becomes the call's failure, in the call's own form, through the wrapper's
// exception policy (see `OutOfMemory`), and is traced as that failure.
//
// The plan and the trace come from CE_FAULTS and CE_TRACE, read once when the
// layer first needs them; tests in the same process may replace both (see
// ce/testing/trace.h). Counting starts when a plan is set. libcecore keeps
// the process's one plan and trace (ce/internal/diag_state.h); each library
// of the layer compiles this wrapper in.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "ce/errors.h"
#include "ce/types.h"

namespace ce::diag {

// A 32-bit code written in hex ("0x8004010F").
struct Hex {
    uint32_t value;
};

// One JSON value of a trace line. Texts given by pointer are not copied: a
// field lives only as long as the call that writes it.
struct Utf16 {
    const char16_t* text;
    size_t length;  // kNoLength: read up to the zero terminator
    static constexpr size_t kNoLength = SIZE_MAX;
};
using Value = std::variant<std::nullptr_t, bool, int64_t, uint64_t, Hex, std::string_view, Utf16,
                           std::string>;

struct Field {
    Field(const char* k, std::nullptr_t) : key(k), value(nullptr) {}
    Field(const char* k, bool v) : key(k), value(v) {}
    Field(const char* k, int32_t v) : key(k), value(int64_t{v}) {}
    Field(const char* k, int64_t v) : key(k), value(v) {}
    Field(const char* k, uint32_t v) : key(k), value(uint64_t{v}) {}
    Field(const char* k, uint64_t v) : key(k), value(v) {}
    Field(const char* k, Hex v) : key(k), value(v) {}
    Field(const char* k, std::string v) : key(k), value(std::move(v)) {}
    Field(const char* k, const char* v) : key(k), value(null_or(v)) {}
    // UTF-16 text; NULL is written as null.
    Field(const char* k, const char16_t* v)
        : key(k), value(v ? Value{Utf16{v, Utf16::kNoLength}} : Value{nullptr}) {}
    Field(const char* k, std::u16string_view v) : key(k), value(Utf16{v.data(), v.size()}) {}
    // LONG and ULONG where they are `long`, 32 bits wide (Windows), a type
    // that no intN_t names.
    template <class T>
    requires(std::is_same_v<T, long> || std::is_same_v<T, unsigned long>) &&
        (sizeof(T) == 4) Field(const char* k, T v)
        : key(k),
    value(std::is_signed_v<T> ? Value{static_cast<int64_t>(v)} : Value{static_cast<uint64_t>(v)}) {}
    // WCHAR text where WCHAR is wchar_t, 16 bits wide (Windows).
    template <class C>
    requires std::is_same_v<C, wchar_t> &&(sizeof(C) == sizeof(char16_t))
        Field(const char* k, const C* v)
        : Field(k, reinterpret_cast<const char16_t*>(v)) {}

    const char* key;
    Value value;

  private:
    static Value null_or(const char* v) { return v ? Value{std::string_view(v)} : Value{nullptr}; }
};

// Whether tracing or fault injection is in force at all.
bool active();

// How a call's exceptions become its result. A policy gives, from inside a
// handler (it may rethrow to look at the exception in flight):
//   static HRESULT hresult() noexcept: the result of a call through `hresult`;
//   static DWORD last_error() noexcept: the last error of a call through
//     `win32`, `value` or `number`, which fails with its usual value.
// The layer's own code raises only when memory runs out.
struct OutOfMemory {
    static HRESULT hresult() noexcept { return E_OUTOFMEMORY; }
    static DWORD last_error() noexcept { return ERROR_NOT_ENOUGH_MEMORY; }
};

// The part of a call that does not depend on its policy: the count, the
// planned fault and the trace line.
class CallRecord {
  public:
    CallRecord(const char* name, std::initializer_list<Field> args = {});
    CallRecord(const CallRecord&) = delete;
    CallRecord& operator=(const CallRecord&) = delete;

    // The planned failure of this call, if any.
    std::optional<uint32_t> fault() const { return fault_; }

    // Adds a field to the trace line (an output, a detail of the outcome).
    void note(Field field);

  protected:
    BOOL fail_win32() const;
    void finish(Field result);
    void finish_win32(BOOL ok);
    void finish_value(bool failed, uintptr_t raw);

    const char* name_;
    bool traced_ = false;
    std::optional<uint32_t> fault_;
    std::string fields_;
};

template <class Exceptions>
class BasicCall : public CallRecord {
  public:
    using CallRecord::CallRecord;

    // Runs `body` unless a fault is planned. The fault comes back as the
    // HRESULT itself.
    template <class Body>
    HRESULT hresult(Body&& body) {
        if (!traced_) return fault_ ? static_cast<HRESULT>(*fault_) : run_hresult(body);
        HRESULT hr = fault_ ? static_cast<HRESULT>(*fault_) : run_hresult(body);
        finish(Field{"result", Hex{static_cast<uint32_t>(hr)}});
        return hr;
    }

    // For calls that report through BOOL and GetLastError: a fault returns
    // FALSE with the code as the last error.
    template <class Body>
    BOOL win32(Body&& body) {
        BOOL ok = fault_ ? fail_win32() : run(BOOL{FALSE}, body);
        if (traced_) finish_win32(ok);
        return ok;
    }

    // For calls that give a handle or pointer: a fault gives `failed` (NULL or
    // INVALID_HANDLE_VALUE) with the code as the last error.
    template <class T, class Body>
    T value(T failed, Body&& body) {
        T v = fault_ ? (fail_win32(), failed) : run(failed, body);
        if (traced_) finish_value(v == failed, reinterpret_cast<uintptr_t>(v));
        return v;
    }

    // For calls whose result is a number (a length, a count, a code); a fault
    // gives `failed` with the code as the last error.
    template <class T, class Body>
    T number(T failed, Body&& body) {
        T v = fault_ ? (fail_win32(), failed) : run(failed, body);
        if (traced_) finish(Field{"result", static_cast<int64_t>(v)});
        return v;
    }

    // For calls without a result, which have no way to report a failure: an
    // exception only ends the body.
    template <class Body>
    void plain(Body&& body) {
        if (!fault_) {
            try {
                body();
            } catch (...) {
            }
        }
        if (traced_) finish(Field{"result", nullptr});
    }

  private:
    template <class Body>
    static HRESULT run_hresult(Body& body) noexcept {
        try {
            return body();
        } catch (...) {
            return Exceptions::hresult();
        }
    }

    template <class T, class Body>
    static T run(T failed, Body& body) noexcept {
        try {
            return body();
        } catch (...) {
            SetLastError(Exceptions::last_error());
            return failed;
        }
    }
};

// The wrapper of the core services.
using Call = BasicCall<OutOfMemory>;

}  // namespace ce::diag
