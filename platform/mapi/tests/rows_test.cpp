/*
 * Runs ce::for_each_row over a contents table and checks which rows are visited, what the walk
 * returns and how often it fetches. The fixture fills the inbox; each case then opens its own
 * table, sets a fault plan and records a trace. The fetch count comes from that trace, so reading
 * ahead would show even when the visited rows are right.
 */
#include "ce/mapi_rows.h"
#include "ce/testing/trace.h"
#include "mapi_test_support.h"

namespace mapi_test {
namespace {

using ce::ComPtr;

// for_each_row over a contents table of three messages. The walk frees every
// row set it fetches: the sanitizer build reports one leaked or freed twice.
class ForEachRow : public MapiTest {
  protected:
    void SetUp() override {
        MapiTest::SetUp();
        inbox_ = folder(PR_CE_IPM_INBOX_ENTRYID);
        for (const char16_t* subject : {u"a", u"b", u"c"}) new_message(inbox_.get(), subject);
    }
    void TearDown() override {
        // A plan set by a case stays in force after the test body, so it is cleared before the
        // base class tears down.
        ce::testing::set_fault_plan("");
        MapiTest::TearDown();
    }

    ComPtr<IMAPIFolder> inbox_;
};

TEST_F(ForEachRow, FetchesOneRowAtATimeUntilTheTableOrTheVisitEndsTheWalk) {
    constexpr HRESULT kFault = static_cast<HRESULT>(0x80040115);
    struct Case {
        const char* what;
        const char* faults;
        size_t stop_after;  // rows visited when the visit says stop; 0: never
        HRESULT result;
        std::vector<std::u16string> visited;
        size_t fetches;  // QueryRows calls
    } cases[] = {
        {"every row", "", 0, S_OK, {u"a", u"b", u"c"}, 4},
        {"stopped by the visit", "", 2, S_OK, {u"a", u"b"}, 2},
        {"failed fetch", "IMAPITable::QueryRows#2=0x80040115", 0, kFault, {u"a"}, 2},
    };
    for (const Case& c : cases) {
        ComPtr<IMAPITable> table;
        ASSERT_EQ(inbox_->GetContentsTable(0, table.put()), S_OK);
        SizedSPropTagArray<1> columns{1, {PR_SUBJECT_W}};
        ASSERT_EQ(table->SetColumns(columns.get(), 0), S_OK);
        ASSERT_TRUE(ce::testing::set_fault_plan(c.faults));
        ce::testing::TraceCapture trace(dir_.file(std::string(c.what) + ".jsonl"));
        std::vector<std::u16string> visited;
        const HRESULT result = ce::for_each_row(*table.get(), [&](const SRow& row) {
            EXPECT_EQ(row.cValues, 1u) << c.what;
            visited.push_back(text(row.lpProps[0]));
            // The size is at least 1 here, so a stop_after of 0 never matches and the walk runs
            // on.
            return visited.size() != c.stop_after;
        });
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(visited, c.visited) << c.what;
        // Three rows take four fetches, the last one empty; a stop at row two takes two, as
        // nothing is fetched after it.
        EXPECT_EQ(trace.calls("IMAPITable::QueryRows").size(), c.fetches) << c.what;
    }
}

}  // namespace
}  // namespace mapi_test
