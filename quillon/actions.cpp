#include "actions.h"

#include "field_values.h"

namespace quillon {

// The read flag needs an open message; none is open before loading does.
int32_t SetReadFlag(Globals& g, int32_t) {
    if (!g.LoggedIn) return 0;
    LoadOnDemand(g);
    return 0;
}

// The message actions do not look at LoggedIn or MessageLoaded and are not
// offered yet: each fails.
int32_t DeleteMessage(Globals&, int32_t) {
    return 0;
}
int32_t CopyMessage(Globals&, int32_t, std::u16string_view) {
    return 0;
}
int32_t MoveMessage(Globals&, int32_t, std::u16string_view) {
    return 0;
}

}  // namespace quillon
