// The store layer's types by their short names, for the commands that work
// on a store file directly: loading and dumping fixtures, listing.
#pragma once

#include "store/store_file.h"

namespace mailstore {

using ce::mapi::store::Kind;
using ce::mapi::store::Lookup;
using ce::mapi::store::ObjectKey;
using ce::mapi::store::Prop;
using ce::mapi::store::StoreFile;
using ce::mapi::store::TableKind;
using ce::mapi::store::TableSource;

}  // namespace mailstore
