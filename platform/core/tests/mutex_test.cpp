/*
 * Checks the mutex functions between threads, between several handles and between processes.
 * Ownership belongs to a thread, so the tests use on_another_thread for a second contender, and a
 * child program that obeys one-line commands for a second process. Each command is followed by
 * reading its reply before the outcome is relied on, which keeps the two processes in step. Named
 * tests put the process id into the name, and the last tests check how names are mapped to shared
 * objects and which are refused.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "ce/errors.h"
#include "ce/handles.h"
#include "ce/internal/object_names.h"
#include "ce/internal/u16.h"
#include "ce/sync.h"
#include "ce/testing/child.h"
#include "ce/unique_handle.h"

namespace {

// A name of this test process alone, so that parallel test runs never meet.
std::u16string unique_name(const std::string& what) {
    return ce::to_utf16("ce-test-" + what + "-" + std::to_string(getpid()));
}

// Runs `body` on a new thread and waits for it.
template <class Body>
auto on_another_thread(Body body) {
    // The async policy forces a real thread, since a deferred call would run on the caller's own
    // and count as the owner. The temporary future waits for that thread in its destructor, so it
    // has ended when this returns; the abandoned case depends on that.
    return std::async(std::launch::async, body).get();
}

TEST(Mutexes, OwnershipIsRecursiveAndOnlyTheOwnerReleases) {
    ce::UniqueHandle mutex{CreateMutexW(nullptr, TRUE, nullptr)};
    ASSERT_TRUE(mutex.valid());
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);  // held twice now

    // The last error is read inside the lambda because it is kept per thread: the caller would see
    // its own.
    auto other_release = [&] {
        BOOL ok = ReleaseMutex(mutex.get());
        return std::make_pair(ok, GetLastError());
    };
    auto [released, error] = on_another_thread(other_release);
    EXPECT_FALSE(released);
    EXPECT_EQ(error, ERROR_NOT_OWNER);
    EXPECT_EQ(on_another_thread([&] { return WaitForSingleObject(mutex.get(), 0); }), WAIT_TIMEOUT);

    // Takes the count of holds from 2 to 1, so another thread still times out. The next release
    // frees the mutex, and the third finds no owner.
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    EXPECT_EQ(on_another_thread([&] { return WaitForSingleObject(mutex.get(), 20); }),
              WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    EXPECT_FALSE(ReleaseMutex(mutex.get()));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    // Free now: another thread takes it and ends holding it.
    EXPECT_EQ(on_another_thread([&] { return WaitForSingleObject(mutex.get(), INFINITE); }),
              WAIT_OBJECT_0);
    // That thread's end abandoned it; the next wait takes it.
    EXPECT_EQ(WaitForSingleObject(mutex.get(), INFINITE), WAIT_ABANDONED);
    // The abandoned wait did give ownership, so this one makes two holds, and two releases follow.
    // The second result also shows that the abandonment is reported only once.
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST(Mutexes, AWaitEndsAtTheRelease) {
    ce::UniqueHandle mutex{CreateMutexW(nullptr, TRUE, nullptr)};
    auto waiter = std::async(std::launch::async, [&] {
        DWORD result = WaitForSingleObject(mutex.get(), 60000);
        // The release has to happen on this thread, which became the owner; otherwise the mutex
        // would end up abandoned.
        ReleaseMutex(mutex.get());
        return result;
    });
    // Still blocked after 50 ms. The 60 seconds of the wait are only a bound that keeps a broken
    // release from hanging the test.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
}

TEST(Mutexes, ANameLivesWhileAHandleToItIsOpen) {
    const std::u16string name = unique_name("lifetime");
    ce::UniqueHandle first{CreateMutexW(nullptr, TRUE, name.c_str())};
    ASSERT_TRUE(first.valid());
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // Opening the same name gives the same mutex, not owned by the opener.
    ce::UniqueHandle second{CreateMutexW(nullptr, TRUE, name.c_str())};
    ASSERT_TRUE(second.valid());
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(on_another_thread([&] { return WaitForSingleObject(second.get(), 0); }),
              WAIT_TIMEOUT);
    // The hold was taken through first and is released through second: it belongs to the mutex and
    // the thread, not to a handle. Releasing through first then finds nothing held.
    EXPECT_TRUE(ReleaseMutex(second.get()));
    EXPECT_FALSE(ReleaseMutex(first.get()));

    // Both handles have to go before the name is free. ERROR_SUCCESS below, not
    // ERROR_ALREADY_EXISTS, shows that the mutex is new.
    first.reset();
    second.reset();
    ce::UniqueHandle again{CreateMutexW(nullptr, FALSE, name.c_str())};
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
}

TEST(Mutexes, ClosingThisProcesssLastHandleReleasesTheClosersHolds) {
    const std::u16string name = unique_name("closer");
    HANDLE first = CreateMutexW(nullptr, TRUE, name.c_str());
    HANDLE second = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The child opens the name too, so the mutex outlives both closings here and can still be
    // tried from outside.
    ce::testing::Child child({CE_CHILD_PROGRAM});
    child.send("mutex " + ce::to_utf8(name));
    ASSERT_EQ(child.read_line(), "ok existed");

    // Another handle stays open here: the holds stay.
    ASSERT_TRUE(CloseHandle(first));
    child.send("wait 0");
    EXPECT_EQ(child.read_line(), "result " + std::to_string(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);  // held twice now

    // The last one goes: every hold ends with it, and nothing is abandoned.
    ASSERT_TRUE(CloseHandle(second));
    child.send("wait 0");
    EXPECT_EQ(child.read_line(), "result " + std::to_string(WAIT_OBJECT_0));
}

TEST(Mutexes, ANamedMutexIsSharedWithOtherProcesses) {
    const std::u16string name = unique_name("shared");
    ce::UniqueHandle mine{CreateMutexW(nullptr, TRUE, name.c_str())};
    ASSERT_TRUE(mine.valid());

    ce::testing::Child child({CE_CHILD_PROGRAM});
    child.send("mutex " + ce::to_utf8(name));
    EXPECT_EQ(child.read_line(), "ok existed");
    child.send("wait 50");
    EXPECT_EQ(child.read_line(), "result " + std::to_string(WAIT_TIMEOUT));
    child.send("release");
    EXPECT_EQ(child.read_line(), "error " + std::to_string(ERROR_NOT_OWNER));

    child.send("wait 60000");
    // The child may not have begun its wait yet; either order ends with WAIT_OBJECT_0, so no pause
    // is needed.
    ASSERT_TRUE(ReleaseMutex(mine.get()));
    EXPECT_EQ(child.read_line(), "result " + std::to_string(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(mine.get(), 50), WAIT_TIMEOUT);
    child.send("release");
    EXPECT_EQ(child.read_line(), "ok");
    EXPECT_EQ(WaitForSingleObject(mine.get(), 60000), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mine.get()));

    // The child ends holding it: abandoned.
    child.send("wait 60000");
    EXPECT_EQ(child.read_line(), "result " + std::to_string(WAIT_OBJECT_0));
    child.send("quit");
    // The child must be gone before the next wait, which is to find the mutex abandoned. This
    // process kept its handle open, so the mutex itself lives on.
    child.wait();
    EXPECT_EQ(WaitForSingleObject(mine.get(), 60000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mine.get()));
}

TEST(Mutexes, ANameNobodyUsesAnyMoreIsNew) {
    const std::u16string name = unique_name("orphan");
    {
        ce::testing::Child child({CE_CHILD_PROGRAM});
        child.send("mutex " + ce::to_utf8(name));
        EXPECT_EQ(child.read_line(), "ok new");
        child.send("wait 0");
        EXPECT_EQ(child.read_line(), "result " + std::to_string(WAIT_OBJECT_0));
        child.send("quit");
    }
    // Its only user died holding it; whoever comes next finds a new mutex.
    ce::UniqueHandle mutex{CreateMutexW(nullptr, FALSE, name.c_str())};
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // Plain success, not WAIT_ABANDONED as in the test above: there a handle stayed open, here
    // none did, so nothing of the old hold remains.
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST(Mutexes, NamesNeverMeet) {
    // Two names of the greatest length that differ in their last character only: cutting or
    // shortening them carelessly would make them meet.
    const std::u16string long_a(ce::kMaxObjectName, u'a');
    std::u16string long_b = long_a;
    long_b.back() = u'b';
    // U+0061 is "a" and U+005F is the underscore, so "a_0061" and "_005F" look like escaped forms
    // of "aa" and "_" and must still stay apart from them. The pair "a" and "A" shows that case
    // counts.
    const std::u16string names[] = {
        u"a",    u"A",  u"a_0061", u"aa",         u"_",   u"_005F", u"a/b",
        u"a\\b", u"..", u"\u00e9", u"\U0001F600", long_a, long_b,
    };
    std::set<std::string> seen;
    for (const std::u16string& name : names) {
        std::string shm = ce::shared_object_name("mutex", name);
        EXPECT_TRUE(seen.insert(shm).second) << shm;
        // The search starts at 1 because a leading slash is allowed; a further one is not portable
        // in a shared memory name, and 255 is the usual limit of a file name.
        EXPECT_EQ(shm.find('/', 1), std::string::npos) << shm;
        EXPECT_LE(shm.size(), 255u) << shm;
    }
}

TEST(Mutexes, NamesThatCannotBeObjects) {
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, std::u16string(ce::kMaxObjectName + 1, u'x').c_str()),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    ce::UniqueHandle empty_name{CreateMutexW(nullptr, FALSE, u"")};
    ce::UniqueHandle another{CreateMutexW(nullptr, FALSE, u"")};
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // an empty name is no name
    EXPECT_NE(empty_name.get(), another.get());
    EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
