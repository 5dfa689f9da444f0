// The folder list with each folder's parent, and choosing the current folder.
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ce/mapicodes.h"
#include "ce/testing/temp_dir.h"
#include "quillon_library.h"
#include "standard_store.h"

namespace quillon_test {
namespace {

// A folder tree for a fixture: each folder's name, message count and
// subfolders.
struct Tree {
    std::string name;
    int32_t messages;
    std::vector<Tree> folders;
};

std::string tree_json(const Tree& tree) {
    std::vector<std::string> folders;
    for (const Tree& child : tree.folders) folders.push_back(tree_json(child));
    return folder_json(tree.name, std::vector<uint32_t>(tree.messages, 0), folders);
}

// The store's Inbox property names its top folder, so that logging on
// works whatever the tree holds.
std::string tree_fixture(const std::vector<Tree>& top) {
    std::vector<std::string> folders;
    for (const Tree& folder : top) folders.push_back(tree_json(folder));
    return fixture_json({store_json("Device", true, folders, {{"0x81060102", ""}})});
}

struct Listed {
    std::u16string name;
    int32_t position;
    int32_t parent;
    int32_t messages;
};

// The list the walk must give: breadth first below the top folder, each
// folder with its parent's position (0 for the top folder). Worked out here
// with a queue, independently of the library.
std::vector<Listed> breadth_first(const std::vector<Tree>& top) {
    std::vector<Listed> out;
    std::vector<std::pair<const Tree*, int32_t>> queue;
    for (const Tree& folder : top) queue.push_back({&folder, 0});
    for (size_t i = 0; i < queue.size(); ++i) {
        const auto [tree, parent] = queue[i];
        const auto position = static_cast<int32_t>(i + 1);
        out.push_back({std::u16string(tree->name.begin(), tree->name.end()), position, parent,
                       tree->messages});
        for (const Tree& child : tree->folders) queue.push_back({&child, position});
    }
    return out;
}

class Folders : public ::testing::Test {
  protected:
    // Logs on, listing every message.
    static void log_on(const Quillon& q) {
        ASSERT_EQ(q.MailLogin(), 1);
        q.SetFilterFlags(4095);
    }
    // Walks the whole list once and checks each folder, its parent and that
    // it became the current folder; then the end and the first folder again.
    void expect_walk(const Quillon& q, const std::vector<Listed>& expected) {
        for (const Listed& folder : expected) {
            SCOPED_TRACE("position " + std::to_string(folder.position));
            int32_t position = -7, parent = -7;
            EXPECT_EQ(q.EnumFolders(&position, &parent).text, folder.name);
            EXPECT_EQ(position, folder.position);
            EXPECT_EQ(parent, folder.parent);
            EXPECT_EQ(q.listed_count(), folder.messages) << "the folder just listed is current";
        }
        for (int round = 0; round < 2; ++round) {
            int32_t position = -7, parent = -7;
            Text end = q.EnumFolders(&position, &parent);
            EXPECT_TRUE(end.given);
            EXPECT_EQ(end.text, u"");
            EXPECT_EQ(position, 0);
            EXPECT_EQ(parent, 0);
            if (expected.empty()) continue;
            EXPECT_EQ(q.EnumFolders(&position, &parent).text, expected[0].name) << "starts over";
            EXPECT_EQ(position, 1);
            EXPECT_EQ(parent, 0);
            for (size_t i = 1; i < expected.size(); ++i) q.EnumFolders(&position, &parent);
        }
    }

    ce::testing::TempDir dir_;
};

TEST_F(Folders, WalkListsTheTreeBreadthFirstWithParents) {
    const std::vector<std::vector<Tree>> trees = {
        {{"A", 1, {{"A1", 3, {}}}}, {"B", 2, {}}},
        {},
        {{"Only", 4, {}}},
        {{"P", 0, {{"Q", 1, {{"R", 2, {{"S", 3, {}}}}}}}}, {"T", 5, {{"U", 6, {}}, {"V", 7, {}}}}},
    };
    for (size_t i = 0; i < trees.size(); ++i) {
        SCOPED_TRACE("tree " + std::to_string(i));
        const std::string store =
            build_store(dir_, tree_fixture(trees[i]), "tree" + std::to_string(i));
        Quillon q(store);
        log_on(q);
        expect_walk(q, breadth_first(trees[i]));
    }
}

// Beyond 100 folders every position still reports its real parent.
TEST_F(Folders, MoreThanAHundredFolders) {
    std::vector<Tree> top;
    for (int i = 0; i < 10; ++i) {
        Tree folder{"F" + std::to_string(i), i % 3, {}};
        for (int j = 0; j < 14; ++j)
            folder.folders.push_back({folder.name + "." + std::to_string(j), j % 2, {}});
        top.push_back(folder);
    }
    top.back().folders.back().folders.push_back({"deep", 2, {{"deeper", 1, {}}}});
    const std::vector<Listed> expected = breadth_first(top);
    ASSERT_GT(expected.size(), 150u);
    const std::string store = build_store(dir_, tree_fixture(top));
    Quillon q(store);
    log_on(q);
    expect_walk(q, expected);
}

TEST_F(Folders, OpenFolderByName) {
    struct Case {
        const char16_t* name;
        int32_t result;
    };
    const Case cases[] = {
        {u"Inbox", 1}, {u"Outbox", 1}, {u"Drafts", 1},     {u"Sent", 1}, {u"Deleted", 1},
        {u"inbox", 0}, {u"INBOX", 0},  {u"Sent Items", 0}, {u"", 0},     {nullptr, 0},
    };
    const std::string store = build_store(dir_, standard_fixture());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? narrow(c.name) : "NULL");
        Quillon q(store);
        log_on(q);
        ASSERT_EQ(q.OpenFolder(u"Drafts"), 1);
        ASSERT_EQ(q.GetStoreName(INT32_MAX).text, u"");  // LastResult is now -1
        Trace trace(dir_);
        EXPECT_EQ(q.OpenFolder(c.name), c.result);
        if (c.result == 0) {
            EXPECT_EQ(trace.count_prefix("IMsgStore::"), 0) << "no MAPI call for an unknown name";
            EXPECT_EQ(q.GetMailErrorDescription().text, describe(store, -1))
                << "LastResult unchanged";
        }
        const int32_t current = c.result ? device_count(c.name) : device_count(u"Drafts");
        EXPECT_EQ(q.listed_count(), current);
    }
}

// A store without the folder's property: the current folder stays, and
// LastResult tells why.
TEST_F(Folders, OpenFolderMissingFromTheStore) {
    const std::string store = build_store(dir_, standard_fixture());
    Quillon q(store);
    log_on(q);
    ASSERT_EQ(q.OpenMessageStore(u"Archive"), 1);
    EXPECT_EQ(q.OpenFolder(u"Sent"), 0);
    const std::u16string reason = q.GetMailErrorDescription().text;
    EXPECT_NE(reason, u"");
    EXPECT_NE(reason, describe(store, S_OK));
    EXPECT_EQ(q.listed_count(), other_stores()[0].inbox);
}

TEST_F(Folders, OpeningAStoreRestartsTheWalk) {
    const std::string store = build_store(dir_, standard_fixture());
    Quillon q(store);
    log_on(q);
    int32_t position = 0, parent = 0;
    q.EnumFolders(&position, &parent);
    q.EnumFolders(&position, &parent);
    ASSERT_EQ(position, 2);
    ASSERT_EQ(q.OpenMessageStore(u"Device"), 1);
    EXPECT_EQ(q.EnumFolders(&position, &parent).text, u"Inbox");
    EXPECT_EQ(position, 1);
    ASSERT_EQ(q.OpenMessageStore(u"Archive"), 1);
    EXPECT_EQ(q.EnumFolders(&position, &parent).text, u"Inbox");
    EXPECT_EQ(position, 1);
    EXPECT_EQ(q.EnumFolders(&position, &parent).text, u"") << "the Archive store has one folder";
}

TEST_F(Folders, NullOutputsAreNotWrittenButTheCursorMoves) {
    const std::string store = build_store(dir_, standard_fixture());
    Quillon q(store);
    log_on(q);
    EXPECT_EQ(q.EnumFolders(nullptr, nullptr).text, u"Inbox");
    int32_t position = 0;
    EXPECT_EQ(q.EnumFolders(&position, nullptr).text, u"Outbox");
    EXPECT_EQ(position, 2);
    int32_t parent = -1;
    EXPECT_EQ(q.EnumFolders(nullptr, &parent).text, u"Drafts");
    EXPECT_EQ(parent, 0);
    q.EnumFolders(nullptr, nullptr);
    q.EnumFolders(nullptr, nullptr);
    EXPECT_EQ(q.EnumFolders(nullptr, nullptr).text, u"") << "the end, written nowhere";
}

// Passing the end makes no MAPI call, so LastResult keeps the last step's.
TEST_F(Folders, PassingTheEndLeavesLastResult) {
    const std::string store = build_store(dir_, standard_fixture());
    Quillon q(store);
    log_on(q);
    int32_t position = 0, parent = 0;
    for (size_t i = 0; i < device_folders().size(); ++i) q.EnumFolders(&position, &parent);
    ASSERT_EQ(q.GetStoreName(-1).text, u"");
    Trace trace(dir_);
    EXPECT_EQ(q.EnumFolders(&position, &parent).text, u"");
    EXPECT_EQ(position, 0);
    EXPECT_EQ(trace.count_prefix("IMsgStore::"), 0);
    EXPECT_EQ(q.GetMailErrorDescription().text, describe(store, -1));
}

// Without an open store the walk still moves over the list it had, but
// opens nothing.
TEST_F(Folders, WithoutAStoreTheCursorStillMoves) {
    const std::string store = build_store(dir_, standard_fixture());
    Quillon q(store);
    log_on(q);
    ASSERT_EQ(q.OpenMessageStore(u"Nowhere"), 0);
    Trace trace(dir_);
    int32_t position = -1, parent = -1;
    Text name = q.EnumFolders(&position, &parent);
    EXPECT_TRUE(name.given);
    EXPECT_EQ(name.text, u"");
    EXPECT_EQ(position, 1);
    EXPECT_EQ(parent, 0);
    EXPECT_EQ(trace.count_prefix("IMsgStore::"), 0);
    EXPECT_EQ(q.GetFirstMessage(), 0);
}

// A folder that cannot be opened while walking: its subfolders are not
// listed, and the walk goes on with the others.
TEST_F(Folders, AFolderThatFailsToOpenEndsOnlyItsOwnVisit) {
    const std::vector<Tree> top = {{"A", 1, {{"A1", 3, {}}}}, {"B", 2, {{"B1", 4, {}}}}};
    const std::string store = build_store(dir_, tree_fixture(top));
    Quillon q(store);
    q.SetFilterFlags(4095);
    {
        // IMsgStore::OpenEntry: the top folder twice (the store's opening,
        // then the walk), then A, B, A1, B1, then the Inbox.
        FaultPlan plan("IMsgStore::OpenEntry#3=0x8004010F");
        ASSERT_EQ(q.MailLogin(), 1);
    }
    expect_walk(q, {{u"A", 1, 0, 1}, {u"B", 2, 0, 2}, {u"B1", 3, 2, 4}});
}

}  // namespace
}  // namespace quillon_test
