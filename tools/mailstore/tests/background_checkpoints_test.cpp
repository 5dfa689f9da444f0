#include "background_checkpoints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "ce/testing/temp_dir.h"
#include "store/default_store.h"

namespace mailstore {
namespace {

class BackgroundCheckpointsTest : public ::testing::Test {
  protected:
    BackgroundCheckpointsTest() {
        store::StoreFile::create(path_, store::fill_default_store);
        file_ = store::StoreFile::open(path_);
        inbox_ = *special_folder(*file_, PR_CE_IPM_INBOX_ENTRYID);
    }

    // One message holding `bytes`, in a transaction of its own.
    void commit_message(const std::string& bytes) {
        store::StoreFile::Transaction transaction(*file_);
        const store::ObjectKey message{store::Kind::Message, file_->create_message(inbox_.id),
                                       inbox_.store};
        const store::NewProp body{message, PR_BODY_W, 0, bytes};
        file_->add_props({&body, 1});
        transaction.commit();
    }
    uintmax_t size_of(const std::string& path) { return std::filesystem::file_size(path); }
    size_t messages() {
        return all_rows(*file_, {store::TableKind::Contents, inbox_.id, inbox_.store}).size();
    }

    ce::testing::TempDir dir_;
    const std::string path_ = dir_.file("store.db");
    std::shared_ptr<store::StoreFile> file_;
    store::ObjectKey inbox_{};
};

// Back-to-back commits leave the background no gap in which the WAL could
// start again by chance: only the commits that wait keep it small.
TEST_F(BackgroundCheckpointsTest, TheWalStaysNearItsSizeHoweverManyCommitsGoOn) {
    const CheckpointSizes sizes{.checkpoint_pages = 8, .wait_pages = 32};
    const std::string value(20000, 'x');  // three pages and a little more
    constexpr int kCommits = 400;         // some 1,300 pages in all
    uintmax_t largest_wal = 0;
    {
        const BackgroundCheckpoints checkpoints(file_, sizes);
        for (int i = 0; i < kCommits; ++i) {
            commit_message(value);
            largest_wal = std::max(largest_wal, size_of(path_ + "-wal"));
        }
    }
    // The WAL starts again after a commit that waited, so it holds little
    // more than `wait_pages` (each commit adds about four): three times as
    // many is room enough, and far below the 1,300 pages of all the commits.
    const uintmax_t page = store::kPageSize + 24;  // a frame: its header and page
    EXPECT_LE(largest_wal, 32 * 3 * page);
    EXPECT_EQ(messages(), static_cast<size_t>(kCommits));
}

TEST_F(BackgroundCheckpointsTest, OnceGoneTheCommitsCopyTheWalAgain) {
    { const BackgroundCheckpoints checkpoints(file_); }
    const uintmax_t before = size_of(path_);
    // Over a thousand pages: the commit copies them into the file itself.
    commit_message(std::string(9 << 20, 'x'));
    EXPECT_GE(size_of(path_), before + (9 << 20));
    EXPECT_EQ(messages(), 1u);
}

}  // namespace
}  // namespace mailstore
