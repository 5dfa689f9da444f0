/*
 * Copies the problems gathered while setting or deleting properties into one MAPI buffer that the
 * caller then owns.
 */
#include "prop_object.h"

namespace ce::mapi {

HRESULT hand_out_problems(const std::vector<SPropProblem>& problems, LPSPropProblemArray* out) {
    // Without problems the caller's pointer is not written, so SetProps and DeleteProps set it to
    // NULL beforehand.
    if (!out || problems.empty()) return S_OK;
    HRESULT hr = S_OK;
    auto list = allocate_mapi<SPropProblemArray>(
        static_cast<ULONG>(CbNewSPropProblemArray(static_cast<ULONG>(problems.size()))), hr);
    if (!list) return hr;
    list->cProblem = static_cast<ULONG>(problems.size());
    for (size_t i = 0; i < problems.size(); ++i) list->aProblem[i] = problems[i];
    *out = list.release();
    return S_OK;
}

}  // namespace ce::mapi
