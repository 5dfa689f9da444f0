/*
 * Reads a module file into memory and finds the resource table in it by walking the ELF structure.
 * The constructor loads the bytes, find_table checks the ELF identification and collects the note
 * segments, and the first segment that yields a resource note supplies the bytes to parse. A step
 * that fails leaves its reason in error_ and ends the work, so table_ is set only when error_ is
 * empty. The table refers to bytes_, which must not change after parsing.
 */
#include "module_file.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ce/internal/unique_fd.h"

namespace ceres {
namespace {

using ce::resources::Bytes;

// A copy of the structure at `offset`, when the file holds all of it.
template <class T>
std::optional<T> read_at(Bytes file, uint64_t offset) {
    // Tests the offset first, so that the subtraction cannot wrap: in a 100-byte file, offset 90
    // leaves 10 bytes, too few for a 56-byte structure.
    if (offset > file.size() || sizeof(T) > file.size() - offset) return std::nullopt;
    T value;
    // Copies, because an offset taken from the file need not be aligned for T.
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return value;
}

// A run of notes that a program header names, as the file holds it.
struct NoteSegment {
    uint64_t offset;
    uint64_t size;
    uint64_t alignment;
};

// The note segments of an ELF file of one class (Ehdr and Phdr 32- or
// 64-bit). Sets `error` when the header or the program headers are cut off.
template <class Ehdr, class Phdr>
std::vector<NoteSegment> note_segments(Bytes file, std::string& error) {
    auto header = read_at<Ehdr>(file, 0);
    if (!header) {
        error = "truncated ELF file (header cut off)";
        return {};
    }
    // A larger entry size is accepted, as the loop steps by e_phentsize; without entries the size
    // does not matter.
    if (header->e_phnum != 0 && header->e_phentsize < sizeof(Phdr)) {
        error =
            "corrupt ELF file (program header size " + std::to_string(header->e_phentsize) + ")";
        return {};
    }
    // Bounding e_phoff keeps the 64-bit sum in the loop from wrapping.
    if (header->e_phoff > file.size()) {
        error = "truncated ELF file (program headers cut off)";
        return {};
    }
    std::vector<NoteSegment> notes;
    for (uint64_t i = 0; i < header->e_phnum; ++i) {
        auto ph = read_at<Phdr>(file, header->e_phoff + i * header->e_phentsize);
        if (!ph) {
            error = "truncated ELF file (program headers cut off)";
            return {};
        }
        if (ph->p_type != PT_NOTE) continue;
        // find_table relies on this check when it takes the segment's subspan.
        if (ph->p_offset > file.size() || ph->p_filesz > file.size() - ph->p_offset) {
            error = "truncated ELF file (note segment cut off)";
            return {};
        }
        notes.push_back({ph->p_offset, ph->p_filesz, ph->p_align});
    }
    return notes;
}

// The whole content of a regular file; the reason when it cannot be read.
std::optional<std::string> read_file(const std::string& path, std::vector<std::byte>& bytes) {
    ce::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (fd.get() < 0 || fstat(fd.get(), &status) != 0)
        return std::string("cannot open: ") + std::strerror(errno);
    // A directory can be opened for reading, so it has to be refused here.
    if (!S_ISREG(status.st_mode)) return std::string("not a regular file");
    bytes.resize(static_cast<size_t>(status.st_size));
    size_t done = 0;
    // read may deliver less than was asked for. If the file shrank after fstat, it returns 0 early
    // and the buffer is cut to what arrived.
    while (done < bytes.size()) {
        ssize_t n = read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::string("cannot read: ") + std::strerror(errno);
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return std::nullopt;
}

}  // namespace

ModuleFile::ModuleFile(const std::string& path) {
    if (std::optional<std::string> failure = read_file(path, bytes_)) {
        error_ = *failure;
        return;
    }
    auto table = find_table();
    if (!table) return;
    table_ = ce::resources::ResourceTable::parse(*table);
    if (!table_) error_ = "corrupt resource table";
}

std::optional<Bytes> ModuleFile::find_table() {
    Bytes file(bytes_);
    if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) {
        error_ = "not an ELF file";
        return std::nullopt;
    }
    auto elf_class = std::to_integer<int>(file[EI_CLASS]);
    // read_at copies fields as they lie, without swapping bytes, so big-endian files are refused.
    if (std::to_integer<int>(file[EI_DATA]) != ELFDATA2LSB ||
        (elf_class != ELFCLASS32 && elf_class != ELFCLASS64)) {
        error_ = "not a little-endian 32- or 64-bit ELF file";
        return std::nullopt;
    }
    std::vector<NoteSegment> segments = elf_class == ELFCLASS64
                                            ? note_segments<Elf64_Ehdr, Elf64_Phdr>(file, error_)
                                            : note_segments<Elf32_Ehdr, Elf32_Phdr>(file, error_);
    // An empty list can also mean that there are no note segments, so error_ has to tell a
    // failure.
    if (!error_.empty()) return std::nullopt;
    for (const NoteSegment& s : segments)
        if (auto desc =
                ce::resources::find_resource_note(file.subspan(s.offset, s.size), s.alignment))
            return desc;
    error_ = "no resources";
    return std::nullopt;
}

}  // namespace ceres
