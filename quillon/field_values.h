// Fields of the current message, loaded on demand.
#pragma once

#include "ce/bstr.h"
#include "ce/wstring.h"
#include "globals.h"

namespace quillon {

// Unless MessageLoaded says CurrentMessage already answers for CurrentIndex,
// loads the message at CurrentIndex (when it names an entry); then sets
// MessageLoaded, whatever the load gave.
void LoadOnDemand(Globals& g);
ce::UniqueBstr GetFieldValue(Globals& g, ce::WStringView name);

}  // namespace quillon
