/*
 * Registers a SQLite file layer that forwards every call to the default one. Each opened file's
 * block holds a FaultFile header followed by the system's own file. While the shared disk-full
 * flag is set, two kinds of call fail with errno ENOSPC. A write that would end past the file's
 * current size returns SQLITE_FULL. A shared-memory map that would need a new region returns
 * SQLITE_IOERR_SHMSIZE. faultVfsName registers the layer once and returns its name, and
 * setDiskFull flips the flag for every open file at once.
 */
#include "platform/store/fault_vfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/store/context.h"

namespace store {
namespace {

// Read on each write and each shared-memory map, so a change takes effect on the next such call
// without reopening any file.
std::atomic<bool> g_diskFull{false};

constexpr const char* kName = "tavrix-store";

sqlite3_vfs* systemVfs() {
    // Found once on the first call and kept. The layer below is registered without being made the
    // default, so this never returns the fault layer itself.
    static sqlite3_vfs* const vfs = sqlite3_vfs_find(nullptr);
    return vfs;
}

// A file of the system's, held right behind this header in the same allocation.
struct FaultFile {
    // Must stay the first member: SQLite hands back this sqlite3_file pointer, and the casts in
    // real() and faultOpen treat it as the start of a FaultFile.
    sqlite3_file base;
    // Points just past the header into the same block; it is set in faultOpen before the system
    // opens the file there.
    sqlite3_file* real;
};

sqlite3_file* real(sqlite3_file* file) {
    return reinterpret_cast<FaultFile*>(file)->real;
}
const sqlite3_io_methods& methods(sqlite3_file* file) {
    return *real(file)->pMethods;
}

// Refuses as a full disk does: the system's code for it, with errno set for the caller that
// asks the file layer why.
int full(int code) {
    errno = ENOSPC;
    return code;
}

int faultClose(sqlite3_file* file) {
    return methods(file).xClose(real(file));
}
int faultRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    return methods(file).xRead(real(file), buffer, amount, offset);
}
// Example: with the file at 8192 bytes, 4096 bytes at offset 4096 end at 8192 and go through,
// while the same write at offset 8192 ends at 12288 and is refused. A failure to read the size is
// returned as it is.
int faultWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    if (g_diskFull) {
        sqlite3_int64 size = 0;
        const int rc = methods(file).xFileSize(real(file), &size);
        if (rc != SQLITE_OK)
            return rc;
        if (offset + amount > size)
            return full(SQLITE_FULL);
    }
    return methods(file).xWrite(real(file), buffer, amount, offset);
}
int faultTruncate(sqlite3_file* file, sqlite3_int64 size) {
    return methods(file).xTruncate(real(file), size);
}
int faultSync(sqlite3_file* file, int flags) {
    return methods(file).xSync(real(file), flags);
}
int faultFileSize(sqlite3_file* file, sqlite3_int64* size) {
    return methods(file).xFileSize(real(file), size);
}
int faultLock(sqlite3_file* file, int lock) {
    return methods(file).xLock(real(file), lock);
}
int faultUnlock(sqlite3_file* file, int lock) {
    return methods(file).xUnlock(real(file), lock);
}
int faultCheckReservedLock(sqlite3_file* file, int* out) {
    return methods(file).xCheckReservedLock(real(file), out);
}
int faultFileControl(sqlite3_file* file, int op, void* argument) {
    return methods(file).xFileControl(real(file), op, argument);
}
int faultSectorSize(sqlite3_file* file) {
    return methods(file).xSectorSize(real(file));
}
int faultDeviceCharacteristics(sqlite3_file* file) {
    return methods(file).xDeviceCharacteristics(real(file));
}
int faultShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** mapped) {
    // Only growth is checked: a call with extend 0 can never allocate, so it goes straight
    // through.
    if (g_diskFull && extend) {
        // A region the file already has is mapped as ever; a new one would need room.
        const int rc = methods(file).xShmMap(real(file), region, size, 0, mapped);
        // An error is passed on unchanged. A non-null mapping means the region already existed,
        // and with extend 0 the system leaves *mapped null only for a region it does not have.
        if (rc != SQLITE_OK || *mapped)
            return rc;
        return full(SQLITE_IOERR_SHMSIZE);
    }
    return methods(file).xShmMap(real(file), region, size, extend, mapped);
}
int faultShmLock(sqlite3_file* file, int offset, int n, int flags) {
    return methods(file).xShmLock(real(file), offset, n, flags);
}
void faultShmBarrier(sqlite3_file* file) {
    methods(file).xShmBarrier(real(file));
}
int faultShmUnmap(sqlite3_file* file, int deleteFlag) {
    return methods(file).xShmUnmap(real(file), deleteFlag);
}
int faultFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    return methods(file).xFetch(real(file), offset, amount, out);
}
int faultUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    return methods(file).xUnfetch(real(file), offset, page);
}

// Version 3, as the system's: every method is there to forward to.
const sqlite3_io_methods kMethods = {
    3,
    faultClose,
    faultRead,
    faultWrite,
    faultTruncate,
    faultSync,
    faultFileSize,
    faultLock,
    faultUnlock,
    faultCheckReservedLock,
    faultFileControl,
    faultSectorSize,
    faultDeviceCharacteristics,
    faultShmMap,
    faultShmLock,
    faultShmBarrier,
    faultShmUnmap,
    faultFetch,
    faultUnfetch,
};

// The system's file is opened in place right after the header; szOsFile in faultVfsName reserves
// room for both.
int faultOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* f = reinterpret_cast<FaultFile*>(file);
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    const int rc = systemVfs()->xOpen(systemVfs(), name, f->real, flags, outFlags);
    // SQLite closes a file whose methods are set, even when opening it failed.
    f->base.pMethods = f->real->pMethods ? &kMethods : nullptr;
    return rc;
}
int faultDelete(sqlite3_vfs*, const char* name, int syncDir) {
    return systemVfs()->xDelete(systemVfs(), name, syncDir);
}
int faultAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return systemVfs()->xAccess(systemVfs(), name, flags, out);
}
int faultFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return systemVfs()->xFullPathname(systemVfs(), name, size, out);
}
void* faultDlOpen(sqlite3_vfs*, const char* name) {
    return systemVfs()->xDlOpen(systemVfs(), name);
}
void faultDlError(sqlite3_vfs*, int size, char* out) {
    systemVfs()->xDlError(systemVfs(), size, out);
}
void (*faultDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return systemVfs()->xDlSym(systemVfs(), handle, symbol);
}
void faultDlClose(sqlite3_vfs*, void* handle) {
    systemVfs()->xDlClose(systemVfs(), handle);
}
int faultRandomness(sqlite3_vfs*, int size, char* out) {
    return systemVfs()->xRandomness(systemVfs(), size, out);
}
int faultSleep(sqlite3_vfs*, int microseconds) {
    return systemVfs()->xSleep(systemVfs(), microseconds);
}
int faultCurrentTime(sqlite3_vfs*, double* out) {
    return systemVfs()->xCurrentTime(systemVfs(), out);
}
int faultGetLastError(sqlite3_vfs*, int size, char* out) {
    return systemVfs()->xGetLastError(systemVfs(), size, out);
}
int faultCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    return systemVfs()->xCurrentTimeInt64(systemVfs(), out);
}

}  // namespace

// Affects every file opened through the layer, on its next write or shared-memory map.
void setDiskFull(bool full) {
    g_diskFull = full;
}

namespace detail {

const char* faultVfsName() {
    static std::once_flag registered;
    // call_once keeps two threads that ask first from registering twice. The static sqlite3_vfs
    // outlives the call because SQLite keeps the pointer.
    std::call_once(registered, [] {
        static sqlite3_vfs vfs{};
        sqlite3_vfs* const system = systemVfs();
        // Version 2 offers everything up to xCurrentTimeInt64, but not the version-3 system-call
        // hooks.
        vfs.iVersion = 2;
        // Example: with a 120-byte system file on a 64-bit build, the header's two pointers add
        // 16, so 136 bytes are reserved per file.
        vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + system->szOsFile;
        vfs.mxPathname = system->mxPathname;
        vfs.zName = kName;
        vfs.xOpen = faultOpen;
        vfs.xDelete = faultDelete;
        vfs.xAccess = faultAccess;
        vfs.xFullPathname = faultFullPathname;
        vfs.xDlOpen = faultDlOpen;
        vfs.xDlError = faultDlError;
        vfs.xDlSym = faultDlSym;
        vfs.xDlClose = faultDlClose;
        vfs.xRandomness = faultRandomness;
        vfs.xSleep = faultSleep;
        vfs.xCurrentTime = faultCurrentTime;
        vfs.xGetLastError = faultGetLastError;
        vfs.xCurrentTimeInt64 = faultCurrentTimeInt64;
        // 0: not made the default, so plain opens keep using the system's layer and only callers
        // that pass this name get the faults.
        sqlite3_vfs_register(&vfs, 0);
    });
    return kName;
}

}  // namespace detail
}  // namespace store
