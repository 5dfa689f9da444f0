#include "call.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

namespace {

// What a method's work throws becomes the method's result: a store failure
// its own code, a want of memory and anything else the interface's codes.
TEST(MapiCall, ExceptionsBecomeTheMethodsResult) {
    struct Case {
        const char* what;
        std::function<HRESULT()> work;
        HRESULT result;
    } cases[] = {
        {"store failure", []() -> HRESULT { ce::mapi::store::fail(MAPI_E_BUSY, "locked"); },
         MAPI_E_BUSY},
        {"out of memory", []() -> HRESULT { throw std::bad_alloc(); }, MAPI_E_NOT_ENOUGH_MEMORY},
        {"anything else", []() -> HRESULT { throw std::runtime_error("x"); }, MAPI_E_CALL_FAILED},
        {"no exception", [] { return MAPI_W_ERRORS_RETURNED; }, MAPI_W_ERRORS_RETURNED},
    };
    for (const Case& c : cases) {
        ce::mapi::Call call{"IMAPITable::QueryRows"};
        EXPECT_EQ(call.hresult(c.work), c.result) << c.what;
    }
}

}  // namespace
