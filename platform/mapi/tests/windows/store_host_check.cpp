// The store's Windows side (store/win32/) under Windows or Wine, where the
// Linux tests cannot run: new store files and the builds that others left,
// staging files, values kept in files, file identities, write access. Each
// check prints one line; the last line counts them, and the exit status is 1
// when any failed.
//
//   store_host_check FOLDER      (an empty folder, in Windows' path form)
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "store/default_store.h"
#include "store/entry_id.h"
#include "store/host_files.h"
#include "store/schema.h"
#include "store/staging.h"
#include "store/store_file.h"

namespace {

namespace store = ce::mapi::store;
namespace fs = std::filesystem;

// Every check adds to one of these two counters, and main turns a nonzero failed into exit status
// 1.
int passed = 0, failed = 0;

// The detail is printed only for a failed check, so callers can pass it unconditionally. A failure
// with detail reads "FAILED - creating it again collides: 0x00000000".
void check(const char* what, bool ok, const std::string& detail = {}) {
    ++(ok ? passed : failed);
    std::printf("%s - %s%s%s\n", ok ? "ok" : "FAILED", what, ok || detail.empty() ? "" : ": ",
                ok ? "" : detail.c_str());
}

// The code `body` fails with, S_OK when it does not.
HRESULT failure_of(const std::function<void()>& body) {
    // Only store::Failure becomes a code; any other exception passes through to the caller.
    try {
        body();
    } catch (const store::Failure& failure) {
        return failure.code();
    }
    return S_OK;
}

std::string hex(HRESULT code) {
    // "0x", eight digits and the terminator take 11 of the 16 bytes. The cast matches %lX, since
    // HRESULT is signed and failure codes are negative.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

// The names in `folder` that begin with `prefix`.
std::set<std::string> names_in(const std::string& folder, const std::string& prefix) {
    // A set makes the result independent of the order in which the directory lists its entries, so
    // it can be compared as a whole.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(store::host::fs_path(folder))) {
        const std::string name = store::host::utf8_of(entry.path().filename());
        // Searching backwards from position 0 can match only at the start of the name, so this is
        // a prefix test.
        if (name.rfind(prefix, 0) == 0) names.insert(name);
    }
    return names;
}

void write_file(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so no handle stays open on the
    // file. leftover_builds needs that for its planted builds to count as abandoned.
    std::ofstream(store::host::fs_path(path), std::ios::binary) << bytes;
}

// Must run first: identities and write_access work on the store.db created here.
void new_store_files(const std::string& folder) {
    const std::string path = folder + "\\store.db";
    store::StoreFile::create(path, store::fill_default_store);
    check("a created store file opens with its default store",
          store::StoreFile::open(path)->default_store() != 0);
    // The path is taken now, so the same call has to fail, and its code is kept for the report.
    const HRESULT again =
        failure_of([&] { store::StoreFile::create(path, store::fill_default_store); });
    check("creating it again collides", again == MAPI_E_COLLISION, hex(again));
    // Checked after both calls, so it covers the successful create as well as the refused one.
    check("no build file stays behind", names_in(folder, "store.db.new-").empty());
}

// A build whose process is gone (no handle open on it) goes with its
// journal, and so does a journal without its build; a build still held
// open stays.
void leftover_builds(const std::string& folder) {
    const std::string path = folder + "\\other.db";
    // Three leftovers are planted: a build with its journal, and a journal whose build does not
    // exist.
    write_file(path + ".new-dead01", "SQLite format 3");
    write_file(path + ".new-dead01-journal", "journal");
    write_file(path + ".new-gone02-journal", "journal");
    std::string running;
    // The open handle is what marks this build as running, so held has to stay in scope until the
    // last check below.
    const store::host::File held = store::host::create_build_file(path, running);
    store::StoreFile::create(path, store::fill_default_store);
    // names_in returns bare file names, so the full path in running is cut down to its last part
    // before comparing.
    const std::string held_name = store::host::utf8_of(store::host::fs_path(running).filename());
    // The prefix also matches journals and the build file of the create just made, so equality
    // with one name shows that all of those are gone.
    const std::set<std::string> left = names_in(folder, "other.db.new-");
    check("a create removes abandoned builds and keeps the running one",
          left == std::set<std::string>{held_name},
          std::to_string(left.size()) + " build files left");
    check("a running build cannot be claimed",
          !store::host::claim_abandoned_build(running).is_open());
}

void staging(const std::string& folder) {
    const std::string path = folder + "\\store.db";
    // 3 << 20 is 3145728 bytes, an even number, so the two half writes below cover the buffer
    // exactly.
    std::vector<char> bytes(3 << 20);
    // i * 7 alone would repeat every 256 bytes. The i / 4096 term shifts the pattern from one
    // 4096-byte block to the next: byte 0 is 0 and byte 4096 is 1, so swapped blocks show up.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
    {
        // The inner scope ends the staging file's life before the folder is searched for what it
        // left.
        store::StagingFile staged(path);
        staged.write_at(0, bytes.data(), bytes.size() / 2);
        staged.write_at(bytes.size() / 2, bytes.data() + bytes.size() / 2, bytes.size() / 2);
        std::vector<char> back(bytes.size());
        check("staged bytes read back as written",
              staged.read_at(0, back.data(), back.size()) == back.size() && back == bytes);
        // The offset equals the size, the first position without data; the expected answer is a
        // count of 0, not a failure.
        check("a read past the end reads nothing",
              staged.read_at(bytes.size(), back.data(), 1) == 0);
    }
    check("a staging file leaves nothing once closed", names_in(folder, ".stream-").empty());
}

// A large value goes to a file of its own (a copy of the staging file, which
// Windows deletes on close); a replaced one's file goes at a later change
// once no reader holds it open, and a file no value lists goes when the
// store is next opened for writing.
void value_files(const std::string& folder) {
    const std::string path = folder + "\\values.db";
    store::StoreFile::create(path, store::fill_default_store);
    auto file = store::StoreFile::open(path);
    const int64_t owner = file->default_store();
    const store::ObjectKey message{store::Kind::Message,
                                   file->create_message(file->top_folder(owner)), owner};
    const auto bytes = [](char fill) { return std::string(store::kFileValueSize + 1, fill); };
    const auto set = [&](char fill) {
        const std::string value = bytes(fill);
        store::StagingFile staged(path);
        staged.write_at(0, value.data(), value.size());
        staged.write_out();
        return file->set_value_from_file(message, PR_ATTACH_DATA_BIN, staged.file(), staged.size())
            .has_value();
    };
    const auto read = [&](const store::ValueRef& value) {
        std::string whole, piece;
        for (int64_t seq = 0; file->read_chunk(value, seq, piece); ++seq) whole += piece;
        return whole;
    };
    const auto change = [&] {
        file->set_prop(message, store::Prop{PR_SUBJECT_W, 0, std::string("s\0", 2)});
    };
    const bool kept = set('a');
    auto found = file->find_value(message, PR_ATTACH_DATA_BIN);
    check("a large value is kept in a file and reads back",
          kept && found && found->file && read(*found) == bytes('a'));
    const std::set<std::string> folders = names_in(folder, "values.db.values-");
    check("its folder is named by the store file and its uid", folders.size() == 1);
    const std::string values = folder + "\\" + (folders.empty() ? "" : *folders.begin());
    set('b');
    change();
    check("a reader that found a replaced value still reads it", read(*found) == bytes('a'));
    found.reset();
    change();
    const size_t left = names_in(values, "").size();
    check("a replaced value's file goes at a later change", left == 1,
          std::to_string(left) + " files");
    file.reset();
    write_file(values + "\\999", "left over");
    file = store::StoreFile::open(path);
    check("a file no value lists goes when the store is opened for writing",
          names_in(values, "").size() == 1);
    const auto current = file->find_value(message, PR_ATTACH_DATA_BIN);
    check("the value kept reads back after", current && read(*current) == bytes('b'));
}

void identities(const std::string& folder) {
    const std::string path = folder + "\\store.db";
    std::string slashed = path;
    // Windows accepts both separators, so the two spellings name the same file.
    for (char& c : slashed)
        if (c == '\\') c = '/';
    check("one file has one identity however its path is written",
          store::host::regular_file_id(path) == store::host::regular_file_id(slashed));
    // The identity itself is dropped; only the code of the failure matters.
    const HRESULT missing = failure_of([&] { store::host::regular_file_id(folder + "\\none.db"); });
    check("a missing file is not found", missing == MAPI_E_NOT_FOUND, hex(missing));
    const HRESULT directory = failure_of([&] { store::host::regular_file_id(folder); });
    check("a folder is no store file", directory == MAPI_E_CORRUPT_STORE, hex(directory));
}

void write_access(const std::string& folder) {
    const std::string path = folder + "\\store.db";
    check("a plain file may be written", store::host::may_write(path));
    const std::wstring wide = store::host::fs_path(path).wstring();
    // The attribute is set through the Windows API, which takes the path as UTF-16, hence the wide
    // copy.
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY);
    check("a read-only file may not", !store::host::may_write(path));
    // Clears the read-only attribute again, because Windows refuses to delete or overwrite a file
    // that carries it.
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
}

void identifiers() {
    check("two new store identifiers differ", store::new_uid() != store::new_uid());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: store_host_check FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    try {
        new_store_files(folder);
        leftover_builds(folder);
        staging(folder);
        value_files(folder);
        identities(folder);
        write_access(folder);
        identifiers();
    } catch (const store::Failure& failure) {
        check("the checks ran to the end", false, hex(failure.code()) + " " + failure.what());
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
