#include "ce/resources.h"

#include <link.h>
#include <unistd.h>

#include <algorithm>

#include "ce/diag.h"
#include "ce/errors.h"
#include "ce/resource_table.h"

namespace {

using ce::resources::Bytes;
using ce::resources::Miss;
using ce::resources::ResourceId;
using ce::resources::ResourceTable;

// The address at which the loader mapped a module: its first loadable
// segment's start, page-aligned, as the entry point and dladdr see it.
uintptr_t load_address(const dl_phdr_info& info) {
    uintptr_t lowest = UINTPTR_MAX;
    for (size_t i = 0; i < info.dlpi_phnum; ++i)
        if (info.dlpi_phdr[i].p_type == PT_LOAD)
            lowest = std::min<uintptr_t>(lowest, info.dlpi_phdr[i].p_vaddr);
    if (lowest == UINTPTR_MAX) return 0;
    uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return info.dlpi_addr + lowest / page * page;
}

// The resource table in a loaded module's note segments; empty when the
// module carries none.
Bytes table_bytes(const dl_phdr_info& info) {
    for (size_t i = 0; i < info.dlpi_phnum; ++i) {
        const auto& ph = info.dlpi_phdr[i];
        if (ph.p_type != PT_NOTE) continue;
        Bytes notes(reinterpret_cast<const std::byte*>(info.dlpi_addr + ph.p_vaddr), ph.p_memsz);
        if (auto desc = ce::resources::find_resource_note(notes, ph.p_align)) return *desc;
    }
    return {};
}

// Where a loaded module lies and where its resource table is.
struct LoadedModule {
    uintptr_t base = 0;
    Bytes table;
};

// The module loaded at `module`; NULL names the running program, which the
// loader lists first.
std::optional<LoadedModule> module_at(HMODULE module) {
    struct Search {
        uintptr_t wanted;
        std::optional<LoadedModule> found;
    } search{reinterpret_cast<uintptr_t>(module), std::nullopt};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            uintptr_t base = load_address(*info);
            if (s->wanted != 0 && base != s->wanted) return 0;
            s->found = LoadedModule{base, table_bytes(*info)};
            return 1;
        },
        &search);
    return search.found;
}

// The module whose resource table holds `address`.
std::optional<LoadedModule> module_holding(const void* address) {
    struct Search {
        uintptr_t address;
        std::optional<LoadedModule> found;
    } search{reinterpret_cast<uintptr_t>(address), std::nullopt};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            Bytes table = table_bytes(*info);
            auto first = reinterpret_cast<uintptr_t>(table.data());
            if (s->address < first || s->address - first >= table.size()) return 0;
            s->found = LoadedModule{load_address(*info), table};
            return 1;
        },
        &search);
    return search.found;
}

// A type or name as the caller passes it: an integer in the pointer, "#"
// and decimal digits for an integer, or a string. Nothing for the empty
// string, which names no resource.
std::optional<ResourceId> id_of(LPCWSTR id) {
    if (IS_INTRESOURCE(id))
        return ResourceId::of_number(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(id)));
    std::u16string text(id);
    if (text.empty()) return std::nullopt;
    auto digits = std::u16string_view(text).substr(1);
    if (text[0] == u'#' && !digits.empty() && digits.size() <= 5 &&
        std::ranges::all_of(digits, [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
        uint32_t value = 0;
        for (char16_t c : digits) value = value * 10 + (c - u'0');
        if (value <= 0xFFFF) return ResourceId::of_number(static_cast<uint16_t>(value));
    }
    return ResourceId::of_text(std::move(text));
}

HRSRC fail(DWORD error) {
    SetLastError(error);
    return nullptr;
}

// The look-up behind FindResourceW and FindResourceExW.
HRSRC find_resource(HMODULE module, LPCWSTR type, LPCWSTR name, std::optional<WORD> language) {
    auto loaded = module_at(module);
    if (!loaded) return fail(ERROR_INVALID_HANDLE);
    auto table = ResourceTable::parse(loaded->table);
    if (!table) return fail(ERROR_RESOURCE_DATA_NOT_FOUND);
    auto type_id = id_of(type);
    if (!type_id) return fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
    auto name_id = id_of(name);
    if (!name_id) return fail(ERROR_RESOURCE_NAME_NOT_FOUND);
    auto found = table->find(*type_id, *name_id, language, ce::resources::user_language());
    switch (found.miss) {
        case Miss::kType: return fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
        case Miss::kName: return fail(ERROR_RESOURCE_NAME_NOT_FOUND);
        case Miss::kLanguage: return fail(ERROR_RESOURCE_LANG_NOT_FOUND);
        case Miss::kNone: break;
    }
    return reinterpret_cast<HRSRC>(const_cast<std::byte*>(table->entry_address(*found.index)));
}

// The data of a resource handle that a Find call gave, for `module` (NULL:
// whichever module holds it). Sets ERROR_INVALID_HANDLE otherwise.
std::optional<Bytes> resource_data(HMODULE module, HRSRC resource) {
    auto owner = resource ? module_holding(resource) : std::nullopt;
    auto table = owner ? ResourceTable::parse(owner->table) : std::nullopt;
    auto index = table ? table->index_at(resource) : std::nullopt;
    if (!index || (module && owner->base != reinterpret_cast<uintptr_t>(module))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return std::nullopt;
    }
    return table->entries()[*index].data;
}

// Running out of memory is the only exception the work above can raise; it
// fails the call as the platform fails for want of memory.
template <class T, class Body>
T without_exceptions(T failed, Body&& body) {
    try {
        return body();
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return failed;
    }
}

// A type or name for the trace: the integer, or the text.
ce::diag::Field id_field(const char* key, LPCWSTR id) {
    if (IS_INTRESOURCE(id)) return {key, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(id))};
    return {key, id};
}

ce::diag::Field pointer_field(const char* key, const void* p) {
    return {key, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p))};
}

}  // namespace

extern "C" HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    ce::diag::Call call{"FindResourceW",
                        {pointer_field("module", module), id_field("name", name),
                         id_field("type", type)}};
    return call.value<HRSRC>(nullptr, [&] {
        return without_exceptions<HRSRC>(
            nullptr, [&] { return find_resource(module, type, name, std::nullopt); });
    });
}

extern "C" HRSRC WINAPI FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name,
                                        WORD language) {
    ce::diag::Call call{"FindResourceExW",
                        {pointer_field("module", module), id_field("type", type),
                         id_field("name", name), {"language", uint32_t{language}}}};
    return call.value<HRSRC>(nullptr, [&] {
        return without_exceptions<HRSRC>(
            nullptr, [&] { return find_resource(module, type, name, language); });
    });
}

extern "C" HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource) {
    ce::diag::Call call{"LoadResource",
                        {pointer_field("module", module), pointer_field("resource", resource)}};
    return call.value<HGLOBAL>(nullptr, [&] {
        return without_exceptions<HGLOBAL>(nullptr, [&]() -> HGLOBAL {
            auto data = resource_data(module, resource);
            return data ? const_cast<std::byte*>(data->data()) : nullptr;
        });
    });
}

extern "C" DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource) {
    ce::diag::Call call{"SizeofResource",
                        {pointer_field("module", module), pointer_field("resource", resource)}};
    return call.number<DWORD>(0, [&] {
        return without_exceptions<DWORD>(0, [&]() -> DWORD {
            auto data = resource_data(module, resource);
            return data ? static_cast<DWORD>(data->size()) : 0;
        });
    });
}

extern "C" LPVOID WINAPI LockResource(HGLOBAL data) {
    ce::diag::Call call{"LockResource", {pointer_field("data", data)}};
    return call.value<LPVOID>(nullptr, [&] { return data; });
}
