#include "compose.h"

namespace quillon {

// Composing is not offered yet: both exports fail, and both drop the cached
// message whatever the outcome, logged on or not.
int32_t SendEMail(Globals& g, const Composition&) {
    g.MessageLoaded = 0;
    return 0;
}

int32_t CreateMessage(Globals& g, const Composition&, std::u16string_view) {
    g.MessageLoaded = 0;
    return 0;
}

int32_t SendSMS(Globals&, std::u16string_view) {
    return 0;
}

}  // namespace quillon
