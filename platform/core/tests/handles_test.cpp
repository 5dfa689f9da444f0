/*
 * Follows handle values from insert_handle through find_handle to CloseHandle, and checks that a
 * closed or made-up value finds nothing and sets ERROR_INVALID_HANDLE. A counting object shows how
 * often closing has run, and a weak pointer shows when an object is really destroyed.
 */
#include "ce/handles.h"

#include <gtest/gtest.h>

#include "ce/errors.h"
#include "ce/internal/handle_table.h"

namespace {

struct Probe : ce::KernelObject {
    explicit Probe(int* closings) : closings_(closings) {}
    DWORD closing() override {
        ++*closings_;
        return ERROR_SUCCESS;
    }
    // Points at a counter in the test, which can still be read after the object is gone.
    int* closings_;
};

TEST(Handles, ClosedHandlesNeverReachALaterObject) {
    int closings = 0;
    HANDLE first = ce::insert_handle(std::make_shared<Probe>(&closings));
    ASSERT_NE(first, nullptr);
    EXPECT_NE(ce::find_handle(first), nullptr);
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_EQ(closings, 1);

    // The slot is reused under a new generation: the old value stays dead.
    HANDLE second = ce::insert_handle(std::make_shared<Probe>(&closings));
    EXPECT_NE(second, first);
    EXPECT_EQ(ce::find_handle(first), nullptr);
    SetLastError(0);
    // Closing the dead value must not reach the second object: closings would then be 2 before the
    // proper close below.
    EXPECT_FALSE(CloseHandle(first));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_NE(ce::find_handle(second), nullptr);
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_EQ(closings, 2);
}

TEST(Handles, ValuesThatWereNeverIssuedAreRefused) {
    for (HANDLE h : {HANDLE{nullptr}, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(1),
                     reinterpret_cast<HANDLE>(0x7FFFFFF0)}) {
        EXPECT_EQ(ce::find_handle(h), nullptr);
        EXPECT_FALSE(CloseHandle(h));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

TEST(Handles, AnObjectInUseOutlivesItsHandle) {
    int closings = 0;
    auto object = std::make_shared<Probe>(&closings);
    std::weak_ptr<Probe> watch = object;
    HANDLE h = ce::insert_handle(std::move(object));
    auto in_use = ce::find_handle(h);
    EXPECT_TRUE(CloseHandle(h));
    // The test's own pointer was moved into the table, so in_use alone keeps the object alive
    // here.
    EXPECT_FALSE(watch.expired());
    in_use.reset();
    EXPECT_TRUE(watch.expired());
}

}  // namespace
