#include "attachments.h"

namespace quillon {

// Works on the message CurrentMessage holds open, and none is open before
// loading does: no name to give.
ce::UniqueBstr GetAttachment(Globals&, int32_t, std::u16string_view) {
    return {};
}

}  // namespace quillon
