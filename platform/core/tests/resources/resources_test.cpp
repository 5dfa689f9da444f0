/*
 * Calls the resource functions as a program would, on a fixture library loaded for each test and
 * on the test program itself, and compares the bytes they return with files in the data directory.
 * A look-up gives an HRSRC, which LoadResource and SizeofResource take together with a module, and
 * LockResource turns the loaded handle into a pointer. The tests also cover the influence of the
 * user's locale, the error code for each kind of failure, handles from elsewhere, unloading, and
 * calls made to fail on purpose.
 */
#include "ce/resources.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "ce/errors.h"
#include "ce/module.h"
#include "ce/testing/library.h"
#include "ce/testing/temp_dir.h"
#include "ce/testing/trace.h"

namespace {

std::string data_file(const std::string& name) {
    return ce::testing::read_file(std::string(RESOURCE_DATA_DIR) + "/" + name);
}

HMODULE module_holding(const void* address) {
    Dl_info info{};
    // dladdr looks for the loaded object that contains the address and gives its load base, which
    // serves as the module handle here. An address outside every loaded object gives null.
    if (!dladdr(address, &info)) return nullptr;
    return static_cast<HMODULE>(info.dli_fbase);
}

// A type or a name as a test writes it: a string, or an integer.
struct Id {
    const char16_t* text;
    WORD number;
    // The test is on null and not on length, so an empty string is still passed on as a string. An
    // integer travels inside the pointer value itself.
    LPCWSTR get() const { return text ? text : MAKEINTRESOURCEW(number); }
};
Id id(const char16_t* text) {
    return {text, 0};
}
// A plain 131 selects this overload, since a non-zero integer does not convert to a pointer.
Id id(WORD number) {
    return {nullptr, number};
}

// Sets the user's locale (LC_ALL wins over every other variable) for a
// test's span and puts back what was there.
class UserLocale {
  public:
    explicit UserLocale(const char* locale) {
        // The value is copied before setenv runs, because the pointer from getenv may not survive
        // a change to the environment.
        if (const char* old = getenv("LC_ALL")) saved_ = old;
        setenv("LC_ALL", locale, 1);
    }
    ~UserLocale() {
        if (saved_)
            setenv("LC_ALL", saved_->c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;

  private:
    // Stays empty when LC_ALL was not set, and the destructor then removes the variable and does
    // not leave an empty one.
    std::optional<std::string> saved_;
};

// The bytes of a found resource, through LoadResource, SizeofResource and
// LockResource as a caller reads them.
std::string resource_bytes(HMODULE module, HRSRC found) {
    HGLOBAL loaded = LoadResource(module, found);
    DWORD size = SizeofResource(module, found);
    auto* data = static_cast<const char*>(LockResource(loaded));
    // The marker keeps missing data apart from a resource of length 0, which gives an empty
    // string.
    if (!data) return "<no data>";
    // The loaded handle is the data's address itself, so locking has nothing to convert.
    EXPECT_EQ(data, loaded);
    return std::string(data, size);
}

class Resources : public ::testing::Test {
  protected:
    // Runs even when an ASSERT has left a test early, as it may in the test that sets a fault plan
    // and a trace file.
    void TearDown() override {
        ce::testing::set_fault_plan("");
        ce::testing::set_trace_file("");
    }

    // Must stay above fixture_: members are initialised in the order they are declared, and
    // fixture_ calls into this library.
    ce::testing::Library library_{"resource_fixture.so"};
    HMODULE fixture_ = library_.get<HMODULE()>("FixtureInstance")();
};

TEST_F(Resources, TheEntryPointsHandleIsTheLibrarysLoadAddress) {
    EXPECT_EQ(fixture_, module_holding(library_.get<void>("FixtureInstance")));
    WCHAR path[MAX_PATH];
    // The length returned leaves out the terminator and is used below to bound the string.
    DWORD n = GetModuleFileNameW(fixture_, path, MAX_PATH);
    ASSERT_GT(n, 0u);
    EXPECT_TRUE(std::u16string(path, n).ends_with(u"\\resource_fixture.so"));
}

TEST_F(Resources, FindsTypesNamesAndLanguages) {
    // The clip 131 exists in 1031 and 1033 with no neutral version. de_AT finds the 1031 clip
    // through the shared primary language, and fr_FR matches neither and falls back to 1031 as the
    // lower. A request for language 0 also follows the user's locale here, while 1031 or 1033
    // overrides it.
    struct Case {
        Id type;
        Id name;
        std::optional<WORD> language;  // FindResourceExW's, else FindResourceW
        const char* locale;
        const char* file;
    } cases[] = {
        // No neutral clip: the user's language, else the lowest there is.
        {id(u"WAVE"), id(131), std::nullopt, "C", "wave_131_de.txt"},
        {id(u"WAVE"), id(131), std::nullopt, "en_US.UTF-8", "wave_131_en.txt"},
        {id(u"WAVE"), id(131), std::nullopt, "de_AT.UTF-8", "wave_131_de.txt"},
        {id(u"WAVE"), id(131), std::nullopt, "fr_FR.UTF-8", "wave_131_de.txt"},
        {id(u"WAVE"), id(131), WORD{0}, "en_US.UTF-8", "wave_131_en.txt"},
        {id(u"WAVE"), id(131), WORD{1031}, "en_US.UTF-8", "wave_131_de.txt"},
        {id(u"WAVE"), id(131), WORD{1033}, "C", "wave_131_en.txt"},
        // Strings without regard to case; "#" and digits for an integer.
        {id(u"wave"), id(u"#131"), std::nullopt, "C", "wave_131_de.txt"},
        {id(u"WaVe"), id(132), std::nullopt, "C", "wave_132.txt"},
        {id(u"custom_type"), id(7), std::nullopt, "C", "custom_7.txt"},
        {id(u"CUSTOM_TYPE"), id(u"#7"), WORD{1033}, "C", "custom_7.txt"},
        // The neutral language comes first, whatever the user's.
        {id(10), id(u"Greeting"), std::nullopt, "de_DE.UTF-8", "greeting_neutral.txt"},
        {id(u"#10"), id(u"GREETING"), WORD{1031}, "C", "greeting_de.txt"},
        {id(10), id(u"empty"), std::nullopt, "C", "empty.txt"},
    };
    for (const Case& c : cases) {
        // Has to be alive during the look-up, and restores LC_ALL at the end of each round, also
        // when the ASSERT below leaves the test.
        UserLocale locale(c.locale);
        // The two functions take their arguments in different orders: FindResourceExW has the type
        // first, FindResourceW the name first.
        HRSRC found = c.language
                          ? FindResourceExW(fixture_, c.type.get(), c.name.get(), *c.language)
                          : FindResourceW(fixture_, c.name.get(), c.type.get());
        ASSERT_NE(found, nullptr) << c.file << " in " << c.locale << ": error " << GetLastError();
        EXPECT_EQ(resource_bytes(fixture_, found), data_file(c.file))
            << c.file << " in " << c.locale;
        // Any module's handle may be loaded with no module named.
        EXPECT_EQ(resource_bytes(nullptr, found), data_file(c.file));
    }
}

TEST_F(Resources, LookUpFailuresSayWhatIsMissing) {
    // The library that defines GetLastError is a real module but carries no resources, unlike the
    // address of a local variable on the next line, where no module begins.
    HMODULE no_resources = module_holding(reinterpret_cast<void*>(&GetLastError));
    HMODULE not_a_module = reinterpret_cast<HMODULE>(&no_resources);
    // The error names the first step that fails: module, resource data, type, name, language.
    // "Greeting" exists under type 10, yet under "WAVE" it is a missing name.
    struct Case {
        const char* why;
        HMODULE module;
        Id type;
        Id name;
        std::optional<WORD> language;
        DWORD error;
    } cases[] = {
        {"no module there", not_a_module, id(u"WAVE"), id(131), std::nullopt, ERROR_INVALID_HANDLE},
        {"a module without resources", no_resources, id(u"WAVE"), id(131), std::nullopt,
         ERROR_RESOURCE_DATA_NOT_FOUND},
        {"unknown string type", fixture_, id(u"WAV"), id(131), std::nullopt,
         ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"unknown integer type", fixture_, id(99), id(131), std::nullopt,
         ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"icons", fixture_, id(3), id(1), WORD{1031}, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"empty type", fixture_, id(u""), id(131), std::nullopt, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"no clip 133", fixture_, id(u"WAVE"), id(133), std::nullopt,
         ERROR_RESOURCE_NAME_NOT_FOUND},
        {"a name of another type", fixture_, id(u"WAVE"), id(u"Greeting"), std::nullopt,
         ERROR_RESOURCE_NAME_NOT_FOUND},
        {"\"#\" alone is a string", fixture_, id(10), id(u"#"), std::nullopt,
         ERROR_RESOURCE_NAME_NOT_FOUND},
        {"empty name", fixture_, id(10), id(u""), WORD{0}, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"no French clip", fixture_, id(u"WAVE"), id(131), WORD{1036},
         ERROR_RESOURCE_LANG_NOT_FOUND},
        {"no English greeting", fixture_, id(10), id(u"Greeting"), WORD{1033},
         ERROR_RESOURCE_LANG_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so an error left by the case before cannot pass for this one's.
        SetLastError(ERROR_SUCCESS);
        HRSRC found = c.language
                          ? FindResourceExW(c.module, c.type.get(), c.name.get(), *c.language)
                          : FindResourceW(c.module, c.name.get(), c.type.get());
        EXPECT_EQ(found, nullptr) << c.why;
        EXPECT_EQ(GetLastError(), c.error) << c.why;
    }
}

TEST_F(Resources, HandlesThatNoLookUpGaveAreRefused) {
    HRSRC found = FindResourceExW(fixture_, u"WAVE", MAKEINTRESOURCEW(131), 1031);
    ASSERT_NE(found, nullptr);
    auto* data = static_cast<const char*>(LoadResource(fixture_, found));
    ASSERT_NE(data, nullptr);
    int on_the_stack = 0;
    HMODULE another_module = module_holding(reinterpret_cast<void*>(&GetLastError));
    // Each value but the first is a real address, so it has to be checked against the entries of
    // the named module. The last one is a proper handle and fails because it is paired with the
    // wrong module.
    struct Case {
        const char* why;
        HMODULE module;
        HRSRC resource;
    } cases[] = {
        {"NULL", fixture_, nullptr},
        {"inside an entry", fixture_,
         reinterpret_cast<HRSRC>(reinterpret_cast<uintptr_t>(found) + 4)},
        {"the data itself", fixture_, reinterpret_cast<HRSRC>(const_cast<char*>(data))},
        {"not in a module", fixture_, reinterpret_cast<HRSRC>(&on_the_stack)},
        {"another module's", another_module, found},
    };
    for (const Case& c : cases) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(LoadResource(c.module, c.resource), nullptr) << c.why;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << c.why;
        SetLastError(ERROR_SUCCESS);
        // A size of 0 is also right for an empty resource, so the last error is what tells a
        // refusal from an empty one.
        EXPECT_EQ(SizeofResource(c.module, c.resource), 0u) << c.why;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << c.why;
    }
    EXPECT_EQ(LockResource(nullptr), nullptr);
}

TEST_F(Resources, NoModuleMeansTheRunningProgram) {
    HRSRC own = FindResourceW(nullptr, MAKEINTRESOURCEW(131), u"WAVE");
    ASSERT_NE(own, nullptr) << GetLastError();
    EXPECT_EQ(resource_bytes(nullptr, own), data_file("program_wave.txt"));
    // data_file is compiled into this program, so its address leads to the program's own module.
    // Naming that module and passing null must find the very same entry.
    HMODULE program = module_holding(reinterpret_cast<void*>(&data_file));
    EXPECT_EQ(FindResourceW(program, MAKEINTRESOURCEW(131), u"WAVE"), own);
    // The library's clip of the same type and name stays the library's.
    EXPECT_EQ(
        resource_bytes(fixture_, FindResourceExW(fixture_, u"WAVE", MAKEINTRESOURCEW(131), 1031)),
        data_file("wave_131_de.txt"));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(LoadResource(fixture_, own), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Resources, AnUnloadedModulesHandleFindsNothing) {
    // Shows that the look-up works while the library is loaded, so the refusal below comes from
    // the unloading. fixture_ keeps its old value, which no longer names a module.
    ASSERT_NE(FindResourceW(fixture_, MAKEINTRESOURCEW(131), u"WAVE"), nullptr);
    library_.unload();
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(FindResourceW(fixture_, MAKEINTRESOURCEW(131), u"WAVE"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Resources, CallsAreTracedAndCanBeFailed) {
    ce::testing::TempDir dir;
    std::string trace = dir.file("trace.jsonl");
    ce::testing::set_trace_file(trace);
    // Each part gives a call, which of its calls to fail, and the error to set. The first
    // FindResourceW fails with 1814 and the second goes through; the same holds for LoadResource
    // with 8.
    ASSERT_TRUE(ce::testing::set_fault_plan("FindResourceW#1=1814;LoadResource#1=8"));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(FindResourceW(fixture_, MAKEINTRESOURCEW(131), u"WAVE"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    HRSRC found = FindResourceW(fixture_, MAKEINTRESOURCEW(131), u"WAVE");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(LoadResource(fixture_, found), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_NE(LoadResource(fixture_, found), nullptr);
    ce::testing::set_trace_file("");
    std::string lines = ce::testing::read_file(trace);
    // The trace writes the module as a decimal number, an integer id as a bare number and a string
    // id in quotes.
    EXPECT_NE(lines.find("{\"call\": \"FindResourceW\", \"module\": " +
                         std::to_string(reinterpret_cast<uintptr_t>(fixture_)) +
                         ", \"name\": 131, \"type\": \"WAVE\""),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("\"call\": \"LoadResource\""), std::string::npos) << lines;
}

}  // namespace
