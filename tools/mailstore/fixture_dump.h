// `mailstore dump`: the whole store file in the fixture form, such that
// loading the dump gives the same store.
#pragma once

#include <cstdio>

#include "store/store_file.h"

namespace mailstore {

// Writes the fixture text of `file` to `out`. Large values are read and
// written piece by piece.
void dump_store_file(ce::mapi::store::StoreFile& file, std::FILE* out);

}  // namespace mailstore
