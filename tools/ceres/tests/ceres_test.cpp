/*
 * Runs the ceres program as a child process and checks its exit status, standard output and
 * standard error. One fixture module supplies the resources, and the data files behind them supply
 * the expected bytes and sizes. Wrong command lines and damaged copies of the module must end with
 * status 1 and a message that names the cause. The copies are cut or overwritten at set places in
 * the ELF header or at offsets worked out from the resource note.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ce/testing/library.h"
#include "ce/testing/process.h"
#include "ce/testing/temp_dir.h"

namespace {

using ce::testing::RunResult;

const std::string kFixture = ce::testing::bin_dir() + "/resource_fixture.so";

std::string data_file(const std::string& name) {
    return ce::testing::read_file(std::string(RESOURCE_DATA_DIR) + "/" + name);
}

RunResult ceres(std::vector<std::string> args) {
    args.insert(args.begin(), ce::testing::bin_dir() + "/ceres");
    ce::testing::RunOptions options;
    // The C locale keeps system error texts in English, so that "No such file or directory" can be
    // matched.
    options.env["LC_ALL"] = "C";
    return ce::testing::run(args, options);
}

// Splits at runs of white space, so column padding does not matter; an empty cell would vanish and
// shift the cells after it.
std::vector<std::vector<std::string>> rows_of(const std::string& listing) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        rows.emplace_back();
        for (std::string word; words >> word;) rows.back().push_back(word);
    }
    return rows;
}

TEST(Ceres, ListsEveryResourceOfAModule) {
    RunResult r = ceres({kFixture});
    ASSERT_EQ(r.status, 0) << r.err;
    // As the fixture's CMakeLists.txt declares them, in that order.
    struct Row {
        const char* type;
        const char* id;
        const char* language;
        const char* file;
    } declared[] = {
        {"WAVE", "131", "1031", "wave_131_de.txt"},
        {"WAVE", "131", "1033", "wave_131_en.txt"},
        {"WAVE", "132", "1031", "wave_132.txt"},
        {"10", "Greeting", "0", "greeting_neutral.txt"},
        {"10", "Greeting", "1031", "greeting_de.txt"},
        {"Custom_Type", "7", "1033", "custom_7.txt"},
        {"10", "Empty", "0", "empty.txt"},
    };
    auto rows = rows_of(r.out);
    // Stops the test on a wrong count, which keeps rows[i + 1] in range: seven resources and the
    // heading make eight rows.
    ASSERT_EQ(rows.size(), std::size(declared) + 1) << r.out;
    EXPECT_EQ(rows[0], (std::vector<std::string>{"TYPE", "ID", "LANGUAGE", "SIZE"}));
    for (size_t i = 0; i < std::size(declared); ++i) {
        const Row& d = declared[i];
        EXPECT_EQ(rows[i + 1], (std::vector<std::string>{d.type, d.id, d.language,
                                                         std::to_string(data_file(d.file).size())}))
            << r.out;
    }
}

TEST(Ceres, WritesOneResourceOut) {
    // With no language given, Greeting comes in its neutral form (0) and WAVE 131 in 1031, which
    // is declared before 1033. Types and names match in any letter case, numbers may carry a "#",
    // and 0x409 is 1033.
    struct Case {
        std::vector<std::string> args;
        const char* file;
    } cases[] = {
        {{"WAVE", "131"}, "wave_131_de.txt"},
        {{"wave", "131", "0x409"}, "wave_131_en.txt"},
        {{"WAVE", "#131", "1031"}, "wave_131_de.txt"},
        {{"10", "greeting"}, "greeting_neutral.txt"},
        {{"#10", "Greeting", "1031"}, "greeting_de.txt"},
        {{"custom_type", "7"}, "custom_7.txt"},
        {{"10", "Empty"}, "empty.txt"},
    };
    ce::testing::TempDir dir;
    for (const Case& c : cases) {
        std::vector<std::string> args{kFixture};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult to_stdout = ceres(args);
        EXPECT_EQ(to_stdout.status, 0) << c.file << ": " << to_stdout.err;
        EXPECT_EQ(to_stdout.out, data_file(c.file));

        // All cases write to one output file, so each run has to replace what the run before it
        // left there.
        args.insert(args.end(), {"-o", dir.file("out")});
        RunResult to_file = ceres(args);
        EXPECT_EQ(to_file.status, 0) << c.file << ": " << to_file.err;
        EXPECT_EQ(to_file.out, "");
        EXPECT_EQ(ce::testing::read_file(dir.file("out")), data_file(c.file));
    }
}

TEST(Ceres, FailuresAreExplained) {
    ce::testing::TempDir dir;
    ce::testing::write_file(dir.file("text"), "not a module\n");
    struct Case {
        std::vector<std::string> args;
        // Looked for anywhere in standard error, because the temporary directory in front of a
        // file name varies.
        const char* message;
    } cases[] = {
        {{}, "usage: ceres MODULE"},
        {{kFixture, "WAVE"}, "usage: ceres MODULE"},
        {{kFixture, "WAVE", "131", "1031", "extra"}, "usage: ceres MODULE"},
        {{"--list", kFixture}, "usage: ceres MODULE"},
        {{kFixture, "-o", dir.file("x")}, "usage: ceres MODULE"},
        {{dir.file("missing")}, "missing: cannot open: No such file or directory"},
        {{dir.path()}, ": not a regular file"},
        {{dir.file("text")}, "text: not an ELF file"},
        {{ce::testing::bin_dir() + "/libcecore.so"}, "libcecore.so: no resources"},
        {{kFixture, "NOPE", "1"}, "no resources of type NOPE"},
        {{kFixture, "WAVE", "999"}, "no resource WAVE 999"},
        {{kFixture, "GROUP_ICON", "101"}, "no resources of type GROUP_ICON"},
        {{kFixture, "WAVE", "131", "1036"}, "resource WAVE 131 is not there in language 1036"},
        {{kFixture, "WAVE", "131", "German"}, "LANGUAGE 'German' is not a language number"},
        {{kFixture, "WAVE", "131", "70000"}, "LANGUAGE '70000' is not a language number"},
        {{kFixture, "WAVE", "70000"}, "ID '70000' is not an identifier"},
        {{kFixture, "WAVE", "131", "-o", dir.file("no/such/dir")}, "no/such/dir: cannot write"},
    };
    for (const Case& c : cases) {
        RunResult r = ceres(c.args);
        // back() needs at least one argument, and the first case has none.
        std::string shown = c.args.empty() ? "(none)" : c.args.back();
        EXPECT_EQ(r.status, 1) << shown;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << ": " << r.err;
        EXPECT_EQ(r.out, "") << shown;
    }
    // Usage that was asked for goes to standard output with status 0, unlike the usage errors
    // above.
    RunResult help = ceres({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: ceres MODULE"), std::string::npos);
}

// The fixture's bytes and where its parts lie, for damaging copies of it.
class DamagedModule : public ::testing::Test {
  protected:
    // Finds the note by its owner name, 11 letters and a NUL; the length 12 is given because a
    // plain C string would end before the NUL. Three 4-byte fields (name size, data size, type)
    // precede the name, so the note starts 12 bytes earlier and its data 12 + 12 = 24 bytes after
    // that start. The data size at offset 4 gives the table's end.
    void SetUp() override {
        note_ = bytes_.find(std::string("CeResources\0", 12));
        ASSERT_NE(note_, std::string::npos);
        note_ -= 12;
        table_ = note_ + 24;
        table_end_ = table_ + u32(note_ + 4);
    }

    // Copies the bytes because `at` need not be aligned; the caller keeps at + 4 within the file.
    uint32_t u32(size_t at) const {
        uint32_t v = 0;
        std::memcpy(&v, bytes_.data() + at, 4);
        return v;
    }

    RunResult list(const std::string& bytes) {
        ce::testing::write_file(dir_.file("module"), bytes);
        return ceres({dir_.file("module")});
    }

    std::string bytes_ = ce::testing::read_file(kFixture);
    size_t note_ = 0, table_ = 0, table_end_ = 0;
    ce::testing::TempDir dir_;
};

TEST_F(DamagedModule, ACutFileIsReportedNotCrashedOn) {
    const std::string whole = ceres({kFixture}).out;
    struct Case {
        // Bytes kept from the start of the file. An ELF64 header takes 64, so 20 ends inside it
        // and 64 + 10 inside the first program header after it.
        size_t length;
        const char* message;  // nothing: the resources are whole
    } cases[] = {
        {0, "not an ELF file"},
        {3, "not an ELF file"},
        {20, "truncated ELF file (header cut off)"},
        {64 + 10, "truncated ELF file (program headers cut off)"},
        {note_ + 6, "truncated ELF file (note segment cut off)"},
        {table_ + 10, "truncated ELF file (note segment cut off)"},
        {table_end_ - 1, "truncated ELF file (note segment cut off)"},
        {table_end_, nullptr},
        {bytes_.size() - 1, nullptr},
    };
    for (const Case& c : cases) {
        RunResult r = list(bytes_.substr(0, c.length));
        if (c.message) {
            EXPECT_EQ(r.status, 1) << "cut at " << c.length << ": " << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos)
                << "cut at " << c.length << ": " << r.err;
        } else {
            EXPECT_EQ(r.status, 0) << "cut at " << c.length << ": " << r.err;
            // Losing only bytes behind the table must leave the listing exactly as it was.
            EXPECT_EQ(r.out, whole);
        }
    }
}

TEST_F(DamagedModule, DamagedHeadersAndTablesAreReported) {
    auto put_u32 = [](std::string& bytes, size_t at, uint32_t v) {
        std::memcpy(&bytes[at], &v, 4);
    };
    struct Case {
        const char* why;
        // Offsets 0x20 and 0x34 lie in the ELF64 header. The first holds the program headers'
        // position; the second holds two 16-bit fields, so 0x00010040 keeps the header size at 64
        // and sets the program header size to 1.
        size_t at;
        uint32_t value;
        const char* message;
    } cases[] = {
        {"program headers far away", 0x20, 0x7FFFFFF0,
         "truncated ELF file (program headers cut off)"},
        {"program header size 1", 0x34, 0x00010040, "corrupt ELF file (program header size 1)"},
        {"another note owner", note_ + 12, 0x52726543, "no resources"},
        {"table magic", table_, 0x12345678, "corrupt resource table"},
        {"entry count beyond the table", table_ + 4, 0xFFFF0001, "corrupt resource table"},
        {"data beyond the table", table_ + 16 + 12, 0x7FFFFFFF, "corrupt resource table"},
        {"string beyond the table", table_ + 16, 0xFFFFFFFF, "corrupt resource table"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that only one field is damaged at a time.
        std::string bytes = bytes_;
        put_u32(bytes, c.at, c.value);
        RunResult r = list(bytes);
        EXPECT_EQ(r.status, 1) << c.why << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.why << ": " << r.err;
    }
}

}  // namespace
