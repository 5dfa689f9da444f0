#include "ce/internal/shell_plan.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "ce/internal/command_line.h"
#include "ce/internal/errno_map.h"
#include "ce/internal/paths.h"
#include "ce/internal/u16.h"

namespace ce {
namespace {

// Where PATH is looked for when it is not set at all.
constexpr char kDefaultSearchPath[] = "/usr/local/bin:/usr/bin:/bin";

bool is_open_verb(const char16_t* verb) {
    std::u16string_view text = u16view(verb);
    if (text.empty()) return true;
    constexpr std::u16string_view kOpen = u"open";
    if (text.size() != kOpen.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i] >= u'A' && text[i] <= u'Z' ? text[i] - u'A' + u'a' : text[i];
        if (c != kOpen[i]) return false;
    }
    return true;
}

// The file's path made absolute against the caller's working directory: it
// then names the same file wherever the started program runs, and, starting
// with "/", can never be taken by the opener for an option.
DWORD make_absolute(std::string& path) {
    if (path.front() == '/') return ERROR_SUCCESS;
    std::error_code ec;
    std::string directory = std::filesystem::current_path(ec).string();
    if (ec) return error_from_errno(ec.value());
    if (directory.back() != '/') directory += '/';
    path.insert(0, directory);
    return ERROR_SUCCESS;
}

bool may_execute(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

// The opener's path: the first absolute PATH entry holding an executable
// opener. Empty and relative entries are skipped: they would let the working
// directory, wherever that is, decide which program opens the document.
std::optional<std::string> find_opener() {
    const char* variable = getenv("PATH");
    std::string_view entries = variable ? variable : kDefaultSearchPath;
    while (!entries.empty()) {
        size_t end = entries.find(':');
        std::string_view entry = entries.substr(0, end);
        entries = end == std::string_view::npos ? std::string_view{} : entries.substr(end + 1);
        if (entry.empty() || entry.front() != '/') continue;
        std::string candidate = std::string(entry) + "/" + kOpenerName;
        if (may_execute(candidate)) return candidate;
    }
    return std::nullopt;
}

DWORD plan_directory(const char16_t* directory, std::string& out) {
    if (u16len(directory) == 0) return ERROR_SUCCESS;
    if (DWORD error = to_linux_path(u16view(directory), out)) return error;
    struct stat st {};
    if (stat(out.c_str(), &st) != 0) return directory_error_from_errno(errno);
    return S_ISDIR(st.st_mode) ? ERROR_SUCCESS : ERROR_DIRECTORY;
}

DWORD plan_program(const std::string& path, const char16_t* parameters, DetachedStart& start) {
    if (faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) return error_from_errno(errno);
    start.program = path;
    start.argv = {path};
    for (const std::u16string& argument : split_command_line(u16view(parameters)))
        start.argv.push_back(to_utf8(argument));
    return ERROR_SUCCESS;
}

// A document goes to the opener as one argument, never through a command
// line; the request's parameters mean nothing to it.
DWORD plan_document(const std::string& path, DetachedStart& start) {
    if (faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) return error_from_errno(errno);
    std::optional<std::string> opener = find_opener();
    if (!opener) return ERROR_NO_ASSOCIATION;
    start.program = *opener;
    start.argv = {*opener, path};
    return ERROR_SUCCESS;
}

}  // namespace

DWORD plan_shell_open(const ShellRequest& request, ShellPlan& plan) {
    if (!is_open_verb(request.verb)) return ERROR_NO_ASSOCIATION;
    if (u16len(request.file) == 0) return ERROR_FILE_NOT_FOUND;
    std::string path;
    if (DWORD error = to_linux_path(u16view(request.file), path)) return error;
    if (DWORD error = make_absolute(path)) return error;
    if (DWORD error = plan_directory(request.directory, plan.start.directory)) return error;
    plan.start.show = request.show;

    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return error_from_errno(errno);
    // Any execute bit makes a program: one the caller may not run is refused
    // rather than handed to the opener as if it were a document.
    plan.is_document = !(S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)));
    return plan.is_document ? plan_document(path, plan.start)
                            : plan_program(path, request.parameters, plan.start);
}

}  // namespace ce
