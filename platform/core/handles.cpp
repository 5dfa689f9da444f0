#include "ce/handles.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "ce/errors.h"
#include "ce/internal/diag.h"
#include "ce/internal/handle_table.h"
#include "ce/internal/trace_handle.h"

namespace ce {
namespace {

// A handle is ((generation << kIndexBits) | (slot + 1)) << 2: never 0, never
// INVALID_HANDLE_VALUE, and a multiple of four as on the device.
constexpr unsigned kIndexBits = 20;
constexpr uintptr_t kIndexMask = (uintptr_t{1} << kIndexBits) - 1;
// Ten bits of generation, twenty of index and two zero bits make a handle fit in 32 bits.
constexpr uintptr_t kGenerationMask = 0x3FF;

struct Slot {
    std::shared_ptr<KernelObject> object;
    uintptr_t generation = 0;
};

struct Table {
    std::mutex lock;
    std::vector<Slot> slots;
    std::vector<size_t> free;
};

Table& table();

// Invariant 4: the objects still open, each told once, outside the table's
// lock (an object may take locks of its own).
void tell_open_objects_the_process_ends() {
    std::vector<std::shared_ptr<KernelObject>> open;
    {
        Table& t = table();
        std::lock_guard guard(t.lock);
        for (const Slot& slot : t.slots)
            if (slot.object) open.push_back(slot.object);
    }
    for (const auto& object : open) object->process_ending();
}

Table& table() {
    static Table* t = [] {
        std::atexit(&tell_open_objects_the_process_ends);
        return new Table;  // never destroyed: handles may be closed from other destructors
    }();
    return *t;
}

bool decode(HANDLE handle, size_t& index, uintptr_t& generation) {
    auto raw = reinterpret_cast<uintptr_t>(handle);
    if (raw == 0 || handle == INVALID_HANDLE_VALUE || (raw & 3) != 0) return false;
    raw >>= 2;
    if ((raw & kIndexMask) == 0) return false;
    index = (raw & kIndexMask) - 1;
    generation = raw >> kIndexBits;
    return true;
}

}  // namespace

HANDLE insert_handle(std::shared_ptr<KernelObject> object) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    size_t index;
    if (!t.free.empty()) {
        index = t.free.back();
        t.free.pop_back();
    } else {
        // The stored index is slot + 1, so at most 1048575 slots fit in its 20 bits.
        if (t.slots.size() >= kIndexMask) return nullptr;
        index = t.slots.size();
        t.slots.emplace_back();
    }
    Slot& slot = t.slots[index];
    slot.object = std::move(object);
    // Slot 0 in generation 0 gives 4; after one close the same slot gives 0x400004.
    return reinterpret_cast<HANDLE>(((slot.generation << kIndexBits) | (index + 1)) << 2);
}

std::shared_ptr<KernelObject> find_handle(HANDLE handle) {
    size_t index;
    uintptr_t generation;
    if (!decode(handle, index, generation)) return nullptr;
    Table& t = table();
    std::lock_guard guard(t.lock);
    if (index >= t.slots.size() || t.slots[index].generation != generation) return nullptr;
    // The caller gets a reference of its own, so the object outlives a close on another thread.
    return t.slots[index].object;
}

DWORD remove_handle(HANDLE handle) {
    size_t index;
    uintptr_t generation;
    if (!decode(handle, index, generation)) return ERROR_INVALID_HANDLE;
    std::shared_ptr<KernelObject> object;
    {
        Table& t = table();
        std::lock_guard guard(t.lock);
        if (index >= t.slots.size() || t.slots[index].generation != generation ||
            !t.slots[index].object)
            return ERROR_INVALID_HANDLE;
        object = std::move(t.slots[index].object);
        t.slots[index].generation = (generation + 1) & kGenerationMask;
        t.free.push_back(index);
    }
    return object->closing();
}

}  // namespace ce

extern "C" BOOL WINAPI CloseHandle(HANDLE handle) {
    ce::diag::Call call{"CloseHandle", {ce::handle_field("handle", handle)}};
    return call.win32([&] {
        const DWORD error = ce::remove_handle(handle);
        if (error == ERROR_SUCCESS) return TRUE;
        SetLastError(error);
        return FALSE;
    });
}
