// The object store on SQLite: one context over one store file. Objects are inserted, changed
// and deleted in memory; save() writes every pending change in one transaction, so the file
// holds all of a save or none of it. A save that fails keeps every change pending and logs
// "save failed: <reason>" (for any want of room, "the disk is full"); the next save tries
// them again. Fetches return the stored objects merged with the pending changes, and the same
// row is always the same object.
//
// The file is opened in WAL mode with synchronous=FULL; every value goes to SQLite as a bound
// parameter, and it is checked (SQLite's quick check) before anything is written to it.
// - A file that cannot be opened or read for the moment (an I/O error) leaves the context
//   without a store: fetches give nothing, saves fail, the log says why, the file stays.
// - A file that is not a store or is damaged is unreadable: left as it is as above, or, when
//   the opener asks, moved aside under a dated name and a new, empty store started. Moved or
//   left, not a byte of it changes (no log is copied into it as it is closed).
// - A database that is not one of this program's stores is unreadable too, and nothing is
//   written into it: one with another program's mark (SQLite's application_id), or with no
//   mark and other tables or columns than a layout from before the mark (Schema::unmarked).
//   Only a database with nothing in it is a new store. Each store the program prepares carries
//   the mark kApplicationId, written with its tables.
// - A file that cannot be written is opened for reading only: its objects are fetched, every
//   save fails and says why (whyReadOnly). That is a read-only folder or file; a disk with no
//   room to open it for writing ("the disk is full"); a write-ahead log or its shared-memory
//   index that cannot be written and is another user's (why says which file, and what to do
//   with it); and a file that a newer version of the program wrote (a higher schema version),
//   unless that version's layout lacks a table or column this one reads: then there is no
//   store, and the file is left as it is. A database of another program's, which could not
//   be moved aside without writing, is left as it is too.
//   A new store the disk has no room for is not made at all: no store, and no file is left.
//   An open for writing that does not go ahead takes away the log and index it made beside
//   the file (SQLite makes them as it reads a store in WAL mode), so nothing is left there.
// - A log or index an earlier run left that this user cannot write but owns (a run on a
//   read-only file makes them with the file's mode) is made writable again before the open, so
//   the store opens for writing; the log keeps every transaction it holds.
// - Opened for reading only, the store writes nothing and makes no file: with no log, or an
//   empty one, the file is read as one that nothing changes (SQLite's immutable mode); a log
//   that holds transactions is read into memory without a lock, so that no shared-memory index
//   is made. Either way no other program is expected to change the store meanwhile.
// - A log, index or journal with no store beside it (no file, or an empty one), which SQLite
//   would delete as it starts a new store, is moved aside first (leftoversMovedAside), like an
//   unreadable file; when it cannot be, there is no store and it is left as it is.
// While the store is open, each save and each deleteObjectsNow first makes sure that the file
// at the path is still the one open (its device and inode): one removed (or its folder) is
// written anew at the path, copied from the open store, which still reads the removed file
// whole, so that nothing saved is lost; its log and index go with it. When that cannot be
// done, or another file has been put at the path (which is never touched), the save fails
// and says why, and what it held stays pending.
// Saves write all their changes in one transaction; when that fails, each object with the
// objects it holds goes in a transaction of its own, so that one that cannot be written keeps
// no other from the file. close() (or the context's end) checkpoints the write-ahead log into
// the file, so the file alone holds everything saved.
//
// A context and its objects belong to one thread (the main thread).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/object.h"
#include "platform/store/schema.h"

struct sqlite3;

namespace store {

enum class SortOrder { Ascending, Descending };

// The mark of the program's stores: SQLite's application_id, the letters "Tvrx".
inline constexpr std::int32_t kApplicationId = 0x54767278;

// What open does with a file that is not a store or is damaged.
enum class Unreadable {
    LeaveAsItIs,  // no store this time; the file stays for a person to look at
    MoveAside,    // renamed "<name>-unreadable-<date>-<time>.<ext>" beside it (with "-2", "-3" …
                  // when that name is taken, see base::paths::moveAside); a new store starts
};

struct OpenOptions {
    Unreadable unreadable = Unreadable::LeaveAsItIs;
};

// Test seam: the nth statement step from now (1 = the next one) fails as a disk I/O error
// would; with `forever` every later one fails as well. 0 switches failures off. Steps are
// every statement the store runs: reads, writes, transactions and pragmas.
void setStepFailure(long nth, bool forever);
// True while the failure set is still ahead (its step has not come yet).
bool stepFailureArmed();
// Test seam: the disk is full from now on (true) or has room again (false), as seen by a
// store opened for writing: files can be made, and written where they already have room, but
// no write may make one longer and the log's shared-memory index cannot grow (ENOSPC).
void setDiskFull(bool full);

class StatementCache;
struct Failure;

class Context : public std::enable_shared_from_this<Context> {
  public:
    // Opens (or creates) the store file for the schema, adding missing tables and columns and
    // running the migrations from the file's version to the schema's. Never fails: see
    // hasStore() for whether the file is attached.
    static std::shared_ptr<Context> open(const std::filesystem::path& file, Schema schema,
                                         OpenOptions options = {});
    // Closes the store (checkpointing its write-ahead log into the file).
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    bool hasStore() const { return db_ != nullptr; }
    // Why there is no store, as the log says it ("cannot be read now (disk I/O error); left as
    // it is").
    const std::string& whyNoStore() const { return whyNoStore_; }
    // The store is there to read, but no save can write to it; whyReadOnly() says why in
    // words for a person ("its folder cannot be written").
    bool isReadOnly() const { return db_ != nullptr && !whyReadOnly_.empty(); }
    const std::string& whyReadOnly() const { return whyReadOnly_; }
    // Where an unreadable file was moved, when open moved one aside, and why it could not be
    // read, in words for a person ("it is damaged").
    const std::optional<std::filesystem::path>& movedAsideTo() const { return movedAsideTo_; }
    const std::string& whyMovedAside() const { return whyMovedAside_; }
    // Where the log, index or journal that open found without the store was moved, if any.
    const std::vector<std::filesystem::path>& leftoversMovedAside() const {
        return leftoversMovedAside_;
    }
    const std::filesystem::path& file() const { return file_; }
    const Schema& schema() const { return schema_; }

    // A new object of the entity, pending until the next save.
    std::shared_ptr<Object> insert(std::string_view entityName);
    template <class T>
    std::shared_ptr<T> insert() {
        return std::static_pointer_cast<T>(insert(T::entityDescription().name));
    }

    // Every object of the entity, stored or pending, without the deleted ones, sorted by the
    // attribute (unset values first; ties in the order of insertion). An empty attribute name
    // keeps the order of insertion. `ok` (when given) says whether the store could be read.
    std::vector<std::shared_ptr<Object>> fetchAll(std::string_view entityName,
                                                  std::string_view sortAttribute = {},
                                                  SortOrder order = SortOrder::Ascending,
                                                  bool* ok = nullptr);
    template <class T>
    std::vector<std::shared_ptr<T>> fetchAll(std::string_view sortAttribute = {},
                                             SortOrder order = SortOrder::Ascending,
                                             bool* ok = nullptr) {
        std::vector<std::shared_ptr<T>> out;
        for (auto& o : fetchAll(T::entityDescription().name, sortAttribute, order, ok)) {
            out.push_back(std::static_pointer_cast<T>(o));
        }
        return out;
    }

    // Marks the object, and the objects it holds through its relations, deleted; the rows
    // go at the next save.
    void deleteObject(const std::shared_ptr<Object>& object);

    // Deletes the objects, and the objects they hold through their relations, from the file
    // at once, in a transaction of their own; other pending changes stay pending. True when
    // the file holds none of them any more (also when it never held one). When the file cannot
    // be written, false: nothing changes, in the objects, the pending changes or the file;
    // "save failed: <reason>" is in the log and saveError() gives the reason.
    bool deleteObjectsNow(const std::vector<std::shared_ptr<Object>>& objects);

    bool hasChanges() const;

    // Writes every pending change (see the top). False when any change could not be written:
    // those stay pending for the next save, "save failed: <reason>" is in the log and
    // saveError() gives the reason. A pending object's isInserted() and hasChanges() tell
    // whether it was written.
    bool save();
    // Why the last save that failed failed, in one line.
    const std::string& saveError() const { return saveError_; }
    // Whether the last save failed for want of room on the disk (saveError() is then "the disk
    // is full"): what it could not write waits for the next save, which can write it once
    // there is room.
    bool saveFoundTheDiskFull() const { return saveFoundTheDiskFull_; }

    // Checkpoints and closes the store; from then on the context has none (saves fail).
    void close();

  private:
    friend class Object;
    using Key = std::pair<const Entity*, std::int64_t>;
    // A file as the system knows it, whatever its name.
    struct FileId {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const FileId&) const = default;
    };
    // The file at the path; none when stat finds none there (errno as stat left it).
    static std::optional<FileId> idOf(const std::filesystem::path& file);

    Context(std::filesystem::path file, Schema schema, OpenOptions options);
    void attach();
    // Makes the log and index an earlier run left writable again where they are this user's;
    // why the store cannot be written when one cannot be, else "".
    std::string makeLeftoversWritable();
    // Moves aside a log, index or journal that is there without the store; false (no store)
    // when one cannot be moved.
    bool moveLeftoversAside();
    // Opens the file for writing (`existed`: it was there before), or for reading only (with
    // why); false leaves no store.
    bool openWritable(bool existed);
    bool openReadOnly(const std::string& why);
    // Opening for writing failed (`why` for the log): a store that cannot be written or that
    // the disk has no room for is read instead; any other failure leaves no store.
    bool notOpenForWriting(const Failure& failure, const std::string& why, bool existed);
    // Takes away the log and index that the last openWritable made (when it made them).
    void removeWhatTheOpenMade();
    std::filesystem::path logFile() const { return file_.string() + "-wal"; }
    std::filesystem::path indexFile() const { return file_.string() + "-shm"; }
    // The open file is not a store or is damaged: left, or moved aside for a new store. `why`
    // is for the log, `forAPerson` what whyMovedAside() says.
    void unreadable(const std::string& why, const std::string& forAPerson);
    bool prepareSchema(Failure& failure);
    void detach(const std::string& why);
    // Whether a save can write to the store (after writing it anew where it was removed); when
    // not, false with saveError() and the log line.
    bool canSave();
    // Notes which files the open store is, at its path: the store, its log and its index.
    void noteFilesOpen();
    // The file at the path is still the one open, or was removed and is written anew there;
    // false with the reason (saveError's) when neither.
    bool fileStillAtItsPath(Failure& failure);
    // Writes the open store, whose file was removed, anew at its path and opens that one.
    bool writeAnew(Failure& failure);
    // Copies the open store to its path and opens the copy (`copy`, also when that fails).
    bool copyTo(sqlite3*& copy, Failure& failure);
    // Writes the objects' changes in one transaction; on success they are saved.
    bool saveObjects(const std::vector<std::shared_ptr<Object>>& objects, Failure& failure);
    // Lists the object among the pending changes, once.
    void noteChanged(const std::shared_ptr<Object>& object);
    // Takes the objects `done` picks off the pending changes.
    void unlistPending(const std::function<bool(const Object&)>& done);
    std::shared_ptr<Object> materialize(StatementCache& cache, const Entity& entity,
                                        std::int64_t rowId, bool& ok);
    bool loadRow(StatementCache& cache, Object& object, std::int64_t rowId);
    bool loadRelations(StatementCache& cache, Object& object, std::int64_t rowId);
    // Keeps why a read failed; false.
    bool readFailed(std::string why);
    // The row ids a save gives the objects it inserts, until it commits.
    using NewRowIds = std::map<const Object*, std::int64_t>;
    // Writes the objects' changes: new rows first (so every owner has its id), then every
    // object's values and owner columns, then the deleted rows with what they hold.
    bool write(StatementCache& cache, const std::vector<std::shared_ptr<Object>>& objects,
               NewRowIds& newIds, Failure& failure);
    bool insertNewRows(StatementCache& cache, const std::vector<std::shared_ptr<Object>>& objects,
                       NewRowIds& newIds, Failure& failure);
    bool updateRow(StatementCache& cache, const std::shared_ptr<Object>& object,
                   const NewRowIds& newIds, Failure& failure);
    bool deleteRow(StatementCache& cache, const Object& object, Failure& failure);
    // The object's row id, stored or given by this save; none for no object or one not written.
    static std::optional<std::int64_t> rowIdOf(const std::shared_ptr<Object>& object,
                                               const NewRowIds& newIds);

    std::filesystem::path file_;
    Schema schema_;
    OpenOptions options_;
    sqlite3* db_ = nullptr;
    std::string whyNoStore_;
    std::string whyReadOnly_;
    std::optional<std::filesystem::path> movedAsideTo_;
    std::string whyMovedAside_;
    std::vector<std::filesystem::path> leftoversMovedAside_;
    // The files the store has open, as they were at its path when it opened them.
    std::optional<FileId> fileOpen_;
    std::optional<FileId> logOpen_;
    std::optional<FileId> indexOpen_;
    // Whether the log and the index were there before the last openWritable.
    bool logWasThere_ = false;
    bool indexWasThere_ = false;
    std::string readError_;
    std::string saveError_;
    bool saveFoundTheDiskFull_ = false;
    // Objects with pending changes (inserted, changed, deleted), in the order of their change.
    std::vector<std::shared_ptr<Object>> pending_;
    // Every stored object this context has handed out, so one row is one object.
    std::map<Key, std::weak_ptr<Object>> known_;
};

}  // namespace store
