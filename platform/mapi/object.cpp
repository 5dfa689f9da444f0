/*
 * Keeps the process-wide count behind live_objects, changed as each LiveObject is constructed and
 * destroyed, and answers unoffered methods with a traced MAPI_E_NO_SUPPORT.
 */
#include "object.h"

namespace ce::mapi {
namespace {
std::atomic<long> live{0};
}

long live_objects() {
    return live.load(std::memory_order_relaxed);
}

LiveObject::LiveObject() {
    live.fetch_add(1, std::memory_order_relaxed);
}
LiveObject::~LiveObject() {
    live.fetch_sub(1, std::memory_order_relaxed);
}

HRESULT unsupported(const char* trace_name) {
    Call call{trace_name};
    return call.hresult([] { return MAPI_E_NO_SUPPORT; });
}

}  // namespace ce::mapi
