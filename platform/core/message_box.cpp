/*
 * Answers a message box in one of three ways. With CE_MESSAGEBOX set to "auto" it returns the
 * default button without showing anything. Otherwise, when a display is configured, it runs zenity
 * and blocks until the user answers. Without a display, or when zenity does not start, it writes
 * the text to standard error and returns the default button.
 */
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "ce/errors.h"
#include "ce/internal/diag.h"
#include "ce/internal/trace_handle.h"
#include "ce/internal/u16.h"
#include "ce/ui.h"

extern char** environ;

namespace {

constexpr UINT kButtonMask = 0xF;
constexpr UINT kIconMask = 0xF0;

struct Buttons {
    int first;
    int second;  // 0: a single button
    const char* first_label;
    const char* second_label;
};

// Returns false for a button set that has no entry here, which the caller reports as an invalid
// parameter.
bool buttons_of(UINT type, Buttons& buttons) {
    switch (type & kButtonMask) {
        case MB_OK:
            buttons = {IDOK, 0, "OK", nullptr};
            return true;
        case MB_OKCANCEL:
            buttons = {IDOK, IDCANCEL, "OK", "Cancel"};
            return true;
        case MB_YESNO:
            buttons = {IDYES, IDNO, "Yes", "No"};
            return true;
        default:
            return false;
    }
}

int default_button(UINT type, const Buttons& buttons) {
    // MB_DEFBUTTON2 counts only if there is a second button: with MB_YESNO it gives IDNO, with
    // MB_OK still IDOK.
    return (type & MB_DEFBUTTON2) && buttons.second ? buttons.second : buttons.first;
}

bool set(const char* variable) {
    const char* value = std::getenv(variable);
    // A variable set to an empty text counts as unset.
    return value && *value;
}

// Shows the box with zenity and waits for the answer; 0 when zenity cannot
// be started. Every text goes as one argument of its own, never through a
// shell, and is shown as plain text (no markup).
int ask_zenity(const std::string& text, const std::string& caption, UINT type,
               const Buttons& buttons) {
    std::vector<std::string> args{"zenity"};
    if (buttons.second) {
        args.insert(args.end(), {"--question", std::string("--ok-label=") + buttons.first_label,
                                 std::string("--cancel-label=") + buttons.second_label});
    } else {
        // Only single-button boxes pick an icon style; a two-button box is a --question whatever
        // icon bits it has.
        const UINT icon = type & kIconMask;
        args.push_back(icon == MB_ICONHAND          ? "--error"
                       : icon == MB_ICONEXCLAMATION ? "--warning"
                                                    : "--info");
    }
    args.insert(args.end(), {"--title=" + caption, "--text=" + text, "--no-markup"});
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, so `args` must not change from here until the
    // spawn.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    // posix_spawnp returns its error instead of setting errno. 0 is free to mean "not shown"
    // because the button ids are not 0.
    if (posix_spawnp(&child, "zenity", nullptr, nullptr, argv.data(), environ) != 0) return 0;
    int status = 0;
    // A signal can interrupt the wait; it is resumed so that the answer is not read before the
    // child has ended.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!buttons.second) return buttons.first;
    // Exit code 0 is the first button. Another code, or an end by a signal, counts as the second,
    // so a dismissed Yes/No box answers IDNO.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? buttons.first : buttons.second;
}

void tell_stderr(const std::string& text, const std::string& caption) {
    // Built whole and passed to one write call, so the line is not handed over in pieces.
    const std::string line = caption + ": " + text + "\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

extern "C" int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    ce::diag::Call call{"MessageBoxW",
                        {ce::handle_field("owner", owner),
                         {"text", text},
                         {"caption", caption},
                         {"type", ce::diag::Hex{type}}}};
    return call.number<int>(0, [&] {
        Buttons buttons{};
        // Checked before the mode is read, so an unsupported type fails in "auto" mode too.
        if (!buttons_of(type, buttons)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        const char* mode = std::getenv("CE_MESSAGEBOX");
        if (mode && std::string(mode) == "auto") {
            call.note({"shown", "auto"});
            return default_button(type, buttons);
        }
        const std::string utf8_text = ce::to_utf8(ce::u16view(text));
        const std::string utf8_caption = caption ? ce::to_utf8(ce::u16view(caption)) : "Error";
        if (set("DISPLAY") || set("WAYLAND_DISPLAY")) {
            // An answer of 0 falls through to standard error.
            if (int answer = ask_zenity(utf8_text, utf8_caption, type, buttons)) {
                call.note({"shown", "zenity"});
                return answer;
            }
        }
        tell_stderr(utf8_text, utf8_caption);
        call.note({"shown", "stderr"});
        return default_button(type, buttons);
    });
}
