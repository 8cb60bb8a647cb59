// The object store on SQLite: one context over one store file. Objects are inserted, changed
// and deleted in memory; save() writes every pending change in one transaction, so the file
// holds all of a save or none of it. A save that fails keeps every change pending and logs
// "save failed: <reason>". Fetches return the stored objects merged with the pending changes,
// and the same row is always the same object.
//
// The file is opened in WAL mode with synchronous=FULL; every value goes to SQLite as a bound
// parameter. A file that cannot be opened or is not a database leaves the context without a
// store: fetches give nothing, saves fail, the log says why, and the file stays as it was.
//
// A context and its objects belong to one thread (the main thread).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/object.h"
#include "platform/store/schema.h"

struct sqlite3;

namespace store {

enum class SortOrder { Ascending, Descending };

// Test seam: the nth statement step from now (1 = the next one) fails as a disk I/O error
// would; with `forever` every later one fails as well. 0 switches failures off. Steps are
// every statement the store runs: reads, writes, transactions and pragmas.
void setStepFailure(long nth, bool forever);
// True while the failure set is still ahead (its step has not come yet).
bool stepFailureArmed();

class StatementCache;

class Context : public std::enable_shared_from_this<Context> {
  public:
    // Opens (or creates) the store file for the schema, adding missing tables and columns and
    // running the migrations from the file's version to the schema's. Never fails: see
    // hasStore() for whether the file is attached.
    static std::shared_ptr<Context> open(const std::filesystem::path& file, Schema schema);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    bool hasStore() const { return db_ != nullptr; }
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

    bool hasChanges() const;

    // Writes every pending change in one transaction. False (changes still pending, "save
    // failed: <reason>" in the log) when there is no store or the write fails.
    bool save();

  private:
    friend class Object;
    using Key = std::pair<const Entity*, std::int64_t>;

    Context(std::filesystem::path file, Schema schema);
    void attach();
    bool prepareSchema(std::string& why);
    void detach(const std::string& why);
    void noteChanged(const std::shared_ptr<Object>& object);
    std::shared_ptr<Object> materialize(StatementCache& cache, const Entity& entity,
                                        std::int64_t rowId, bool& ok);
    bool loadRow(StatementCache& cache, Object& object, std::int64_t rowId);
    bool loadRelations(StatementCache& cache, Object& object, std::int64_t rowId);
    // Keeps why a read failed; false.
    bool readFailed(std::string why);
    bool write(StatementCache& cache, std::map<const Object*, std::int64_t>& newIds,
               std::string& why);
    // The column of `destination` that holds the owner's id for a relation of `owner`.
    static std::string ownerColumn(const Entity& owner, const Relation& relation);

    std::filesystem::path file_;
    Schema schema_;
    sqlite3* db_ = nullptr;
    std::string whyNoStore_;
    std::string readError_;
    // Objects with pending changes (inserted, changed, deleted), in the order of their change.
    std::vector<std::shared_ptr<Object>> pending_;
    // Every stored object this context has handed out, so one row is one object.
    std::map<Key, std::weak_ptr<Object>> known_;
};

}  // namespace store
