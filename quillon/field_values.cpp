#include "field_values.h"

namespace quillon {

void LoadOnDemand(Globals& g) {
    if (!g.MessageLoaded) {
        if (const SBinary* entry = g.MessageList.at(g.CurrentIndex))
            g.Message.LoadCurrentMessage(g.Session, *entry);
    }
    g.MessageLoaded = 1;
}

// The message is opened, but no field is read from it yet: every field is
// empty.
ce::UniqueBstr GetFieldValue(Globals& g, std::u16string_view) {
    LoadOnDemand(g);
    return {};
}

}  // namespace quillon
