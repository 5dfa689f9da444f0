#include "ce/resources.h"

#include <link.h>
#include <unistd.h>

#include <algorithm>

#include "ce/errors.h"
#include "ce/internal/diag.h"
#include "ce/internal/resource_table.h"

namespace {

using ce::resources::Bytes;
using ce::resources::Miss;
using ce::resources::ResourceId;
using ce::resources::ResourceTable;
using Phdr = ElfW(Phdr);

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

// Whether a segment lies inside the file-backed part of a loadable one: only
// then is it in memory to be read.
bool in_memory(const dl_phdr_info& info, const Phdr& segment) {
    for (size_t i = 0; i < info.dlpi_phnum; ++i) {
        const auto& load = info.dlpi_phdr[i];
        if (load.p_type == PT_LOAD && segment.p_vaddr >= load.p_vaddr &&
            segment.p_memsz <= load.p_filesz &&
            segment.p_vaddr - load.p_vaddr <= load.p_filesz - segment.p_memsz)
            return true;
    }
    return false;
}

// The resource table in a loaded module's note segments; empty when the
// module carries none.
Bytes table_bytes(const dl_phdr_info& info) {
    for (size_t i = 0; i < info.dlpi_phnum; ++i) {
        const auto& ph = info.dlpi_phdr[i];
        if (ph.p_type != PT_NOTE || !in_memory(info, ph)) continue;
        Bytes notes(reinterpret_cast<const std::byte*>(info.dlpi_addr + ph.p_vaddr), ph.p_memsz);
        if (auto desc = ce::resources::find_resource_note(notes, ph.p_align)) return *desc;
    }
    return {};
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

// The resources of one loaded module, read in the image that the loader
// mapped: the table's bytes, and the data that LoadResource hands out, live
// as long as the module stays loaded. A resource handle is the address of
// the resource's entry in the table.
class ModuleResources {
  public:
    // The module loaded at `module`; NULL names the running program, which
    // the loader lists first.
    static std::optional<ModuleResources> at(HMODULE module) {
        const auto wanted = reinterpret_cast<uintptr_t>(module);
        return first_module([wanted](const dl_phdr_info& info) -> std::optional<ModuleResources> {
            uintptr_t base = load_address(info);
            if (wanted != 0 && base != wanted) return std::nullopt;
            return ModuleResources(base, table_bytes(info));
        });
    }

    // The module whose resource table holds `address`.
    static std::optional<ModuleResources> holding(const void* address) {
        const auto wanted = reinterpret_cast<uintptr_t>(address);
        return first_module([wanted](const dl_phdr_info& info) -> std::optional<ModuleResources> {
            Bytes table = table_bytes(info);
            auto first = reinterpret_cast<uintptr_t>(table.data());
            if (wanted < first || wanted - first >= table.size()) return std::nullopt;
            return ModuleResources(load_address(info), table);
        });
    }

    uintptr_t base() const { return base_; }

    // The handle of the resource, or NULL with the last error saying what
    // is missing.
    HRSRC find(LPCWSTR type, LPCWSTR name, std::optional<WORD> language) const {
        auto table = ResourceTable::parse(table_);
        if (!table) return fail(ERROR_RESOURCE_DATA_NOT_FOUND);
        auto type_id = id_of(type);
        if (!type_id) return fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
        auto name_id = id_of(name);
        if (!name_id) return fail(ERROR_RESOURCE_NAME_NOT_FOUND);
        auto found = table->find(*type_id, *name_id, language, ce::resources::user_language());
        switch (found.miss) {
            case Miss::kType:
                return fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
            case Miss::kName:
                return fail(ERROR_RESOURCE_NAME_NOT_FOUND);
            case Miss::kLanguage:
                return fail(ERROR_RESOURCE_LANG_NOT_FOUND);
            case Miss::kNone:
                break;
        }
        return reinterpret_cast<HRSRC>(const_cast<std::byte*>(table->entry_address(*found.index)));
    }

    // The data of a handle that `find` gave; nothing for any other address.
    std::optional<Bytes> data_of(HRSRC resource) const {
        auto table = ResourceTable::parse(table_);
        auto index = table ? table->index_at(resource) : std::nullopt;
        if (!index) return std::nullopt;
        return table->entries()[*index].data;
    }

  private:
    ModuleResources(uintptr_t base, Bytes table) : base_(base), table_(table) {}

    // The resources `take` gives for the first module, in the loader's
    // order, that it gives any for.
    template <class Take>
    static std::optional<ModuleResources> first_module(const Take& take) {
        struct Search {
            const Take& take;
            std::optional<ModuleResources> found;
        } search{take, std::nullopt};
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* data) {
                auto* s = static_cast<Search*>(data);
                s->found = s->take(*info);
                return s->found ? 1 : 0;
            },
            &search);
        return search.found;
    }

    uintptr_t base_;
    Bytes table_;
};

HRSRC find_resource(HMODULE module, LPCWSTR type, LPCWSTR name, std::optional<WORD> language) {
    auto resources = ModuleResources::at(module);
    return resources ? resources->find(type, name, language) : fail(ERROR_INVALID_HANDLE);
}

// The data of a resource handle that a Find call gave, for `module` (NULL:
// whichever module holds it). Sets ERROR_INVALID_HANDLE otherwise.
std::optional<Bytes> resource_data(HMODULE module, HRSRC resource) {
    auto owner = resource ? ModuleResources::holding(resource) : std::nullopt;
    bool owned = owner && (!module || owner->base() == reinterpret_cast<uintptr_t>(module));
    auto data = owned ? owner->data_of(resource) : std::nullopt;
    if (!data) SetLastError(ERROR_INVALID_HANDLE);
    return data;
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

// The exports take any arguments: a module is a load address or NULL, a type
// or name an integer in the pointer or a zero-terminated string, a resource
// handle anything; what they cannot use fails as the header says.

extern "C" HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    ce::diag::Call call{
        "FindResourceW",
        {pointer_field("module", module), id_field("name", name), id_field("type", type)}};
    return call.value<HRSRC>(nullptr,
                             [&] { return find_resource(module, type, name, std::nullopt); });
}

extern "C" HRSRC WINAPI FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
    ce::diag::Call call{"FindResourceExW",
                        {pointer_field("module", module),
                         id_field("type", type),
                         id_field("name", name),
                         {"language", uint32_t{language}}}};
    return call.value<HRSRC>(nullptr, [&] { return find_resource(module, type, name, language); });
}

extern "C" HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource) {
    ce::diag::Call call{"LoadResource",
                        {pointer_field("module", module), pointer_field("resource", resource)}};
    return call.value<HGLOBAL>(nullptr, [&] {
        auto data = resource_data(module, resource);
        return data ? const_cast<std::byte*>(data->data()) : nullptr;
    });
}

extern "C" DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource) {
    ce::diag::Call call{"SizeofResource",
                        {pointer_field("module", module), pointer_field("resource", resource)}};
    return call.number<DWORD>(0, [&] {
        auto data = resource_data(module, resource);
        return data ? static_cast<DWORD>(data->size()) : 0;
    });
}

extern "C" LPVOID WINAPI LockResource(HGLOBAL data) {
    ce::diag::Call call{"LockResource", {pointer_field("data", data)}};
    return call.value<LPVOID>(nullptr, [&] { return data; });
}
