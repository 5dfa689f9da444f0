// The C library's newlocale leaks its copy of LOCPATH at each call (a few
// bytes); the date and time tests set LOCPATH to reach their locales. The
// leak checker of the sanitizer builds reads this list; other builds never
// call it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:__argz_add_sep\n";
}
