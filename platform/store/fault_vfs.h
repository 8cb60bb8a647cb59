// The file layer the store writes through: SQLite's own for the system ("unix"), passed
// through unchanged, except that the test seam can make the disk full (see setDiskFull in
// context.h). A full disk is what a real one does: a file may be created, and written where
// it already has room, but no write may make it longer, and the shared-memory index of the
// write-ahead log cannot grow; each refusal is ENOSPC, as the system gives it.
#pragma once

namespace store::detail {

// The name to open a writable store with (registered on first use, never as the default).
const char* faultVfsName();

}  // namespace store::detail
