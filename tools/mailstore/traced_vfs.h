// The store file's I/O as platform calls: an SQLite VFS over the default
// one whose file methods go through the layer's trace and fault injection
// (ce/diag.h), so that a trace shows what an import reads and writes and a
// fault plan can fail any one of those reads, writes, syncs or opens.
#pragma once

namespace mailstore {

// Makes the traced VFS SQLite's default for every connection opened after
// it; the first call wraps the default VFS of that moment. Call it before
// the store is opened. Throws std::runtime_error when SQLite has no VFS.
void use_traced_vfs();

}  // namespace mailstore
