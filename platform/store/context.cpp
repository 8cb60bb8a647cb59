#include "platform/store/context.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include "platform/base/log.h"
#include "platform/base/message_words.h"
#include "platform/base/number_format.h"
#include "platform/base/paths.h"
#include "platform/store/fault_vfs.h"

namespace store {
namespace {

bool isPlainName(std::string_view n) {
    if (n.empty() || n.size() > 64)
        return false;
    for (size_t i = 0; i < n.size(); ++i) {
        const char c = n[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

// A schema name as an SQL identifier. Only plain names reach here (checked at open).
std::string identifier(std::string_view name) {
    return "\"" + std::string(name) + "\"";
}

const char* columnType(AttributeType t) {
    switch (t) {
        case AttributeType::Boolean:
        case AttributeType::Integer:
            return "INTEGER";
        case AttributeType::Double:
        case AttributeType::Date:
            return "REAL";
        case AttributeType::String:
            return "TEXT";
    }
    return "BLOB";
}

// The test seam: the step at which a fault is injected, counted down from setStepFailure.
std::atomic<long> g_stepsUntilFailure{0};
std::atomic<bool> g_stepFailureForever{false};
std::atomic<bool> g_stepFailureFired{false};

// True when this step is to fail instead of running.
bool injectedFault() {
    const long left = g_stepsUntilFailure.load();
    if (left <= 0)
        return false;
    if (left > 1) {
        g_stepsUntilFailure = left - 1;
        return false;
    }
    if (!g_stepFailureForever)
        g_stepsUntilFailure = 0;
    g_stepFailureFired = true;
    return true;
}

constexpr const char* kInjectedFault = "disk I/O error (a fault the test injected)";
constexpr const char* kDiskFull = "the disk is full";

// Whether a SQLite result says the file is not a store or is damaged, rather than that it could
// not be read for the moment.
bool damaged(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

}  // namespace

// Why a statement failed: the reason in words for a person ("the disk is full" for any want
// of room), and what kind of refusal it was.
struct Failure {
    std::string why;
    bool noSpace = false;   // the disk (or the user's quota) has no room for the write
    bool readOnly = false;  // a file the write needs cannot be written
    bool damaged = false;   // the file is not a store or is damaged
};

namespace {

// One prepared statement; values are always bound, never spliced into the text. Every step of
// the store goes through step(), where the test seam can fail it.
class Statement {
  public:
    // The first statement of `sql`; `rest` (when given) is set to the text after it.
    Statement(sqlite3* db, std::string_view sql, std::string_view* rest = nullptr) : db_(db) {
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, &tail) !=
            SQLITE_OK) {
            stmt_ = nullptr;
            tail = nullptr;
            noteFailure();
        }
        if (rest)
            *rest = tail ? sql.substr(static_cast<size_t>(tail - sql.data())) : std::string_view{};
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }

    // Ready to run again with new values.
    void reset() {
        if (!stmt_)
            return;
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

    void bind(int index, const Value& v) {
        if (!stmt_)
            return;
        if (const auto* b = std::get_if<bool>(&v)) {
            sqlite3_bind_int64(stmt_, index, *b ? 1 : 0);
        } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
            sqlite3_bind_int64(stmt_, index, *i);
        } else if (const auto* d = std::get_if<double>(&v)) {
            sqlite3_bind_double(stmt_, index, *d);
        } else if (const auto* s = std::get_if<std::string>(&v)) {
            sqlite3_bind_text(stmt_, index, s->data(), static_cast<int>(s->size()),
                              SQLITE_TRANSIENT);
        } else if (const auto* date = std::get_if<base::Date>(&v)) {
            sqlite3_bind_double(stmt_, index, date->timeIntervalSinceReferenceDate());
        } else {
            sqlite3_bind_null(stmt_, index);
        }
    }
    void bindOptionalId(int index, std::optional<std::int64_t> id) {
        if (!stmt_)
            return;
        if (id) {
            sqlite3_bind_int64(stmt_, index, *id);
        } else {
            sqlite3_bind_null(stmt_, index);
        }
    }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() {
        injected_ = false;
        if (!stmt_)
            return SQLITE_ERROR;
        if (injectedFault()) {
            injected_ = true;
            return SQLITE_IOERR;
        }
        const int rc = sqlite3_step(stmt_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            noteFailure();
        return rc;
    }
    // Why the last step (or the preparation) failed.
    Failure failure() const {
        if (injected_)
            return {kInjectedFault};
        Failure out;
        const int primary = code_ & 0xff;
        const bool systemSaidFull = systemError_ == ENOSPC || systemError_ == EDQUOT;
        out.noSpace = primary == SQLITE_FULL ||
                      ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) && systemSaidFull);
        out.readOnly = primary == SQLITE_READONLY;
        out.damaged = damaged(code_);
        out.why = out.noSpace ? kDiskFull : sqlite3_errmsg(db_);
        return out;
    }
    std::string error() const { return failure().why; }

    Value column(int index, AttributeType type) const {
        switch (sqlite3_column_type(stmt_, index)) {
            case SQLITE_NULL:
                return std::monostate{};
            default:
                break;
        }
        switch (type) {
            case AttributeType::Boolean:
                return sqlite3_column_int64(stmt_, index) != 0;
            case AttributeType::Integer:
                return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
            case AttributeType::Double:
                return sqlite3_column_double(stmt_, index);
            case AttributeType::Date:
                return base::Date::sinceReferenceDate(sqlite3_column_double(stmt_, index));
            case AttributeType::String: {
                const auto* text = sqlite3_column_text(stmt_, index);
                const int n = sqlite3_column_bytes(stmt_, index);
                return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
            }
        }
        return std::monostate{};
    }

  private:
    // Keeps SQLite's code for the failure and the system's error behind it (set only for an
    // I/O error), before another call replaces them.
    void noteFailure() {
        code_ = sqlite3_extended_errcode(db_);
        systemError_ = sqlite3_system_errno(db_);
    }

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool injected_ = false;
    int code_ = SQLITE_OK;
    int systemError_ = 0;
};

// Runs statements of the program's own, one or several in the text; rows they return are
// passed over.
bool execute(sqlite3* db, std::string_view sql, Failure& failure) {
    while (!sql.empty()) {
        Statement statement(db, sql, &sql);
        if (!statement.ok()) {
            // Only white space or a comment was left, or the text is not SQL.
            if (sqlite3_errcode(db) == SQLITE_OK)
                return true;
            failure = statement.failure();
            return false;
        }
        int rc;
        while ((rc = statement.step()) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            failure = statement.failure();
            return false;
        }
    }
    return true;
}

// The schema version the file was last prepared for (its user_version).
bool readFileVersion(sqlite3* db, int& version, Failure& failure) {
    Statement v(db, "PRAGMA user_version");
    if (v.step() != SQLITE_ROW) {
        failure = v.failure();
        return false;
    }
    version = sqlite3_column_int(v.get(), 0);
    return true;
}

// SQLite's application_id of the file: kApplicationId in a store the program prepared.
bool readApplicationId(sqlite3* db, std::int32_t& id, Failure& failure) {
    Statement v(db, "PRAGMA application_id");
    if (v.step() != SQLITE_ROW) {
        failure = v.failure();
        return false;
    }
    id = sqlite3_column_int(v.get(), 0);
    return true;
}

// What a database holds, read before anything is written to it.
struct Contents {
    int version = 0;
    std::int32_t applicationId = 0;
    // Its tables and their columns, SQLite's own (sqlite_…) left out.
    Layout tables;
    // Whether anything at all is in it: a table, index, view or trigger.
    bool empty = true;
};

bool readContents(sqlite3* db, Contents& contents, Failure& failure) {
    if (!readFileVersion(db, contents.version, failure) ||
        !readApplicationId(db, contents.applicationId, failure))
        return false;
    std::vector<std::string> tables;
    {
        Statement all(db, "SELECT type, name FROM sqlite_master");
        int rc;
        while ((rc = all.step()) == SQLITE_ROW) {
            contents.empty = false;
            const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(all.get(), 0));
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(all.get(), 1));
            const std::string_view n = name ? name : "";
            if (type && std::string_view(type) == "table" && !n.starts_with("sqlite_"))
                tables.emplace_back(n);
        }
        if (rc != SQLITE_DONE) {
            failure = all.failure();
            return false;
        }
    }
    Statement info(db, "SELECT name FROM pragma_table_info(?)");
    for (const std::string& table : tables) {
        info.reset();
        info.bind(1, Value(table));
        auto& columns = contents.tables[table];
        int rc;
        while ((rc = info.step()) == SQLITE_ROW) {
            columns.insert(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 0)));
        }
        if (rc != SQLITE_DONE) {
            failure = info.failure();
            return false;
        }
    }
    return true;
}

// Why the database is not a store of the schema, for the log; "" when it is one (it carries the
// program's mark, or has the version and the exact tables of a layout from before the mark) or
// holds nothing at all (a new store).
std::string notOurs(const Schema& schema, const Contents& contents) {
    if (contents.applicationId == kApplicationId)
        return {};
    if (contents.applicationId != 0) {
        return base::formatCLocale("it has another program's mark, application_id %d",
                                   static_cast<int>(contents.applicationId));
    }
    if (contents.empty && contents.version == 0)
        return {};
    for (const UnmarkedLayout& layout : schema.unmarked) {
        if (layout.version == contents.version && layout.tables == contents.tables)
            return {};
    }
    if (contents.tables.empty())
        return base::formatCLocale("it has no tables, at version %d", contents.version);
    std::vector<std::string> names;
    for (const auto& [name, columns] : contents.tables)
        names.push_back(name);
    return (names.size() == 1 ? "it has the table " : "it has the tables ") + base::listed(names) +
           base::formatCLocale(", at version %d", contents.version);
}

std::string lacking(const Schema& schema, const Contents& contents);

// Ends the open transaction, if one is open, leaving the file as it was before it. Not a step
// of the test seam: it is how every failure is undone.
void rollback(sqlite3* db) {
    if (!sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Orders values of one attribute: unset first, then by value.
bool lessValue(const Value& a, const Value& b) {
    if (a.index() != b.index())
        return a.index() < b.index();
    return std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return false;
            } else {
                return x < std::get<T>(b);
            }
        },
        a);
}

}  // namespace

void setStepFailure(long nth, bool forever) {
    g_stepsUntilFailure = nth > 0 ? nth : 0;
    g_stepFailureForever = nth > 0 && forever;
    g_stepFailureFired = false;
}

bool stepFailureArmed() {
    return g_stepsUntilFailure.load() > 0 && !g_stepFailureFired.load();
}

std::shared_ptr<Context> Context::open(const std::filesystem::path& file, Schema schema,
                                       OpenOptions options) {
    std::shared_ptr<Context> context(new Context(file, std::move(schema), options));
    context->attach();
    return context;
}

Context::Context(std::filesystem::path file, Schema schema, OpenOptions options)
    : file_(std::move(file)), schema_(std::move(schema)), options_(options) {}

Context::~Context() {
    close();
}

void Context::close() {
    if (!db_)
        return;
    // The last connection to close checkpoints the write-ahead log into the file and removes
    // it, so the file alone holds every save.
    if (sqlite3_close(db_) != SQLITE_OK) {
        base::logf("store %s: not closed cleanly: %s", file_.c_str(), sqlite3_errmsg(db_));
        sqlite3_close_v2(db_);
    }
    db_ = nullptr;
    whyNoStore_ = "it has been closed";
}

void Context::detach(const std::string& why) {
    whyNoStore_ = why;
    base::logf("store %s: %s", file_.c_str(), why.c_str());
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

namespace {

// Whether the process may write in the folder and to the file (when it exists).
bool writable(const std::filesystem::path& file) {
    const std::filesystem::path dir = file.parent_path().empty() ? "." : file.parent_path();
    if (::access(dir.c_str(), W_OK) != 0)
        return false;
    return ::access(file.c_str(), F_OK) != 0 || ::access(file.c_str(), W_OK) == 0;
}

// The path as the path of a "file:" URI: the characters a URI gives meaning to are escaped.
std::string uriPath(const std::filesystem::path& file) {
    std::string out;
    for (const char c : std::filesystem::absolute(file).string()) {
        if (c == '%' || c == '?' || c == '#') {
            out += base::formatCLocale("%%%02X", static_cast<unsigned char>(c));
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

void Context::attach() {
    for (const Entity* e : schema_.entities) {
        bool plain = isPlainName(e->name);
        for (const Attribute& a : e->attributes)
            plain = plain && isPlainName(a.name);
        for (const Relation& r : e->relations) {
            plain = plain && isPlainName(r.name) && schema_.entity(r.destination);
        }
        if (!plain)
            throw std::invalid_argument("store schema: bad entity " + e->name);
    }
    if (!file_.parent_path().empty() && !base::paths::ensureDirectory(file_.parent_path())) {
        whyNoStore_ = "its directory cannot be created";
        base::logf("store %s: %s", file_.c_str(), whyNoStore_.c_str());
        return;
    }
    std::error_code ec;
    const bool exists = std::filesystem::exists(file_, ec);
    // SQLite takes an empty file for a new database, and deletes a log or journal beside it.
    if ((!exists || std::filesystem::file_size(file_, ec) == 0) && !moveLeftoversAside())
        return;
    if (!writable(file_)) {
        if (!exists) {
            detach("cannot be created: its folder cannot be written");
            return;
        }
        const std::filesystem::path dir = file_.parent_path().empty() ? "." : file_.parent_path();
        openReadOnly(::access(dir.c_str(), W_OK) != 0 ? "its folder cannot be written"
                                                      : "the file cannot be written");
        return;
    }
    if (const std::string why = makeLeftoversWritable(); !why.empty()) {
        openReadOnly(why);
        return;
    }
    openWritable(exists);
}

bool Context::moveLeftoversAside() {
    // The log may hold the last results of a store removed while a run had it open; without
    // the store nothing can read them, but they are kept for a person to look at.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const std::filesystem::path part = file_.string() + suffix;
        struct stat status {};
        if (::lstat(part.c_str(), &status) != 0)
            continue;
        std::error_code ec;
        const auto aside = base::paths::moveAside(part, "leftover", ec);
        const std::string name = part.filename().string();
        if (!aside) {
            detach(name + " is there without the store and cannot be moved aside (" + ec.message() +
                   "); left as it is");
            return false;
        }
        leftoversMovedAside_.push_back(*aside);
        base::logf("store %s: %s was there without the store; moved aside as %s", file_.c_str(),
                   name.c_str(), aside->c_str());
    }
    return true;
}

std::string Context::makeLeftoversWritable() {
    // The write-ahead log ("-wal") may hold saved transactions not yet copied into the file:
    // it is never removed. Its shared-memory index ("-shm") holds nothing the log does not,
    // and the next open makes it again.
    for (const char* suffix : {"-shm", "-wal"}) {
        const std::string part = file_.string() + suffix;
        struct stat status {};
        // SQLite follows no link to these files, and neither is one followed here.
        if (::lstat(part.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
            ::access(part.c_str(), W_OK) == 0)
            continue;
        const std::string name = std::filesystem::path(part).filename().string();
        if (status.st_uid == ::geteuid() &&
            ::chmod(part.c_str(), (status.st_mode & 07777) | S_IWUSR) == 0 &&
            ::access(part.c_str(), W_OK) == 0) {
            base::logf("store %s: %s, left by a run that could not write it, is writable again",
                       file_.c_str(), name.c_str());
            continue;
        }
        const bool isLog = std::string_view(suffix) == "-wal";
        if (isLog && status.st_size > 0) {
            return "its log " + name +
                   " cannot be written: make that file writable (it holds saved results)";
        }
        return std::string(isLog ? "its log " : "its index ") + name +
               " cannot be written: remove that file" + (isLog ? " (it is empty)" : "") +
               " while no program has the store open";
    }
    return {};
}

bool Context::openWritable(bool existed) {
    // Opening a store in WAL mode makes its log and index when they are missing, even when
    // the open then finds it cannot write; what this open made is taken away again then.
    std::error_code ec;
    logWasThere_ = std::filesystem::exists(std::filesystem::symlink_status(logFile(), ec));
    indexWasThere_ = std::filesystem::exists(std::filesystem::symlink_status(indexFile(), ec));
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                   detail::faultVfsName());
    db_ = db;
    if (rc != SQLITE_OK) {
        detach(std::string("cannot be opened: ") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
        return false;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 2000);
    // Before anything is written: the file must be a store, undamaged, and of a version this
    // program knows.
    int version = 0;
    {
        Statement check(db_, "PRAGMA quick_check");
        if (check.step() != SQLITE_ROW) {
            // An I/O error says nothing of the file; only SQLite's verdict on it does.
            const Failure failure = check.failure();
            if (failure.damaged) {
                unreadable("not a store (" + failure.why + ")",
                           "it is not a store (" + failure.why + ")");
                return false;
            }
            return notOpenForWriting(
                failure, "cannot be read now (" + failure.why + "); left as it is", existed);
        }
        const auto* first = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
        const std::string verdict = first ? first : "";
        if (verdict != "ok") {
            unreadable("damaged (" + verdict + ")", "it is damaged");
            return false;
        }
        Failure failure;
        Contents contents;
        if (!readContents(db_, contents, failure)) {
            return notOpenForWriting(
                failure, "cannot be read now (" + failure.why + "); left as it is", existed);
        }
        if (const std::string why = notOurs(schema_, contents); !why.empty()) {
            unreadable("not a store of this program (" + why + ")",
                       "it is not a store of this program");
            return false;
        }
        version = contents.version;
    }
    if (version > schema_.version) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return openReadOnly(base::formatCLocale(
            "a newer version of the program wrote it (store version %d, this one knows %d)",
            version, schema_.version));
    }
    Failure failure;
    {
        Statement wal(db_, "PRAGMA journal_mode=WAL");
        if (wal.step() != SQLITE_ROW) {
            failure = wal.failure();
            return notOpenForWriting(failure, "cannot use write-ahead logging: " + failure.why,
                                     existed);
        }
    }
    if (!execute(db_, "PRAGMA synchronous=FULL", failure))
        return notOpenForWriting(failure, "cannot make writes durable: " + failure.why, existed);
    if (!prepareSchema(failure))
        return notOpenForWriting(failure, "cannot prepare its tables: " + failure.why, existed);
    noteFilesOpen();
    return true;
}

std::optional<Context::FileId> Context::idOf(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return std::nullopt;
    return FileId{static_cast<std::uint64_t>(status.st_dev),
                  static_cast<std::uint64_t>(status.st_ino)};
}

void Context::noteFilesOpen() {
    // SQLite keeps the three open until the store closes; in WAL mode the log and the index
    // are made as the store is first read, and stay.
    fileOpen_ = idOf(file_);
    logOpen_ = idOf(logFile());
    indexOpen_ = idOf(indexFile());
}

bool Context::fileStillAtItsPath(Failure& failure) {
    if (const auto there = idOf(file_)) {
        if (!fileOpen_ || *there == *fileOpen_)
            return true;
        failure.why = "the store " + file_.string() +
                      " was replaced by another file while it was open; that file is left as it is";
        return false;
    }
    // Only a file that is not there is gone; a path that cannot be looked at says nothing.
    if (errno != ENOENT && errno != ENOTDIR)
        return true;
    if (writeAnew(failure))
        return true;
    failure.why =
        "the store " + file_.string() +
        " was removed while it was open, and cannot be written anew there: " + failure.why;
    return false;
}

bool Context::writeAnew(Failure& failure) {
    // The open store still reads the removed file, and its log, whole: a copy of it holds
    // everything saved, with the same row ids, so every object stays what it was. The removed
    // file stays open until the copy is open in its place; whatever fails on the way leaves
    // things as they were, for the next save to try again.
    if (!file_.parent_path().empty() && !base::paths::ensureDirectory(file_.parent_path())) {
        failure.why = "its folder cannot be made again";
        return false;
    }
    // Nothing may be beside the copy that a store there would take for its log, index or
    // journal. Those of the removed file (the ones open) are held aside until the copy, which
    // takes in what they hold, is open, and then go; they are put back if it cannot be made.
    // Any other is moved aside for good, never deleted.
    const std::pair<const char*, const std::optional<FileId>*> parts[] = {
        {"-wal", &logOpen_}, {"-shm", &indexOpen_}, {"-journal", nullptr}};
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> held;
    const auto putBack = [&] {
        for (const auto& [part, aside] : held) {
            std::error_code ec;
            std::filesystem::rename(aside, part, ec);
        }
    };
    for (const auto& [suffix, open] : parts) {
        const std::filesystem::path part = file_.string() + suffix;
        struct stat status {};
        if (::lstat(part.c_str(), &status) != 0)
            continue;
        const bool ours = open && *open && idOf(part) == **open;
        std::error_code ec;
        const auto aside = base::paths::moveAside(part, ours ? "removed" : "leftover", ec);
        if (!aside) {
            putBack();
            failure.why =
                part.filename().string() + " cannot be moved aside (" + ec.message() + ")";
            return false;
        }
        if (ours)
            held.emplace_back(part, *aside);
    }
    if (struct stat status{}; ::lstat(file_.c_str(), &status) == 0) {
        putBack();
        failure.why = "another file was put there meanwhile";
        return false;
    }
    sqlite3* copy = nullptr;
    if (!copyTo(copy, failure)) {
        // What the copy made before it failed is no store: nothing was at the path.
        sqlite3_close_v2(copy);
        std::error_code ec;
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            std::filesystem::remove(file_.string() + suffix, ec);
        putBack();
        return false;
    }
    // The removed file is closed as it is: nothing is copied into it any more.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(db_);
    db_ = copy;
    for (const auto& [part, aside] : held) {
        std::error_code ec;
        std::filesystem::remove(aside, ec);
    }
    noteFilesOpen();
    base::logf("store %s: removed while it was open; written anew there with everything it held",
               file_.c_str());
    return true;
}

bool Context::copyTo(sqlite3*& copy, Failure& failure) {
    {
        Statement vacuum(db_, "VACUUM INTO ?");
        vacuum.bind(1, Value(file_.string()));
        if (vacuum.step() != SQLITE_DONE) {
            failure = vacuum.failure();
            return false;
        }
    }
    // The copy is this store as it is, prepared and marked: it needs only to be opened as
    // every store is.
    const int rc =
        sqlite3_open_v2(file_.c_str(), &copy, SQLITE_OPEN_READWRITE, detail::faultVfsName());
    if (rc != SQLITE_OK) {
        failure.why = copy ? sqlite3_errmsg(copy) : sqlite3_errstr(rc);
        return false;
    }
    sqlite3_extended_result_codes(copy, 1);
    sqlite3_busy_timeout(copy, 2000);
    Statement wal(copy, "PRAGMA journal_mode=WAL");
    if (wal.step() != SQLITE_ROW) {
        failure = wal.failure();
        return false;
    }
    return execute(copy, "PRAGMA synchronous=FULL", failure);
}

bool Context::notOpenForWriting(const Failure& failure, const std::string& why, bool existed) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    removeWhatTheOpenMade();
    if (!failure.noSpace && !failure.readOnly) {
        detach(why);
        return false;
    }
    const std::string reason =
        failure.noSpace ? kDiskFull : "it cannot be written now (" + failure.why + ")";
    if (existed)
        return openReadOnly(reason);
    // Nothing was in the store this open began: the empty file it made is taken away again,
    // rather than read as a store with no tables.
    std::error_code ec;
    if (std::filesystem::file_size(file_, ec) == 0 && !ec)
        std::filesystem::remove(file_, ec);
    detach("cannot be created: " + reason);
    return false;
}

void Context::removeWhatTheOpenMade() {
    // A log this open made holds nothing (it wrote no transaction); an index holds nothing
    // the log does not.
    std::error_code ec;
    if (!logWasThere_ && std::filesystem::file_size(logFile(), ec) == 0 && !ec)
        std::filesystem::remove(logFile(), ec);
    if (!indexWasThere_)
        std::filesystem::remove(indexFile(), ec);
}

bool Context::openReadOnly(const std::string& why) {
    // Nothing may be written, so nothing is made beside the file either. With no log, or an
    // empty one, the file alone is the whole store and is read as one that nothing changes
    // (SQLite's immutable mode). A log that holds transactions is read into memory without a
    // lock (the "unix-none" file layer in exclusive locking mode), so that no shared-memory
    // index is made for it.
    std::error_code ec;
    const auto logSize = std::filesystem::file_size(file_.string() + "-wal", ec);
    const bool logHoldsData = !ec && logSize > 0;
    sqlite3* db = nullptr;
    const int rc = logHoldsData
                       ? sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READONLY, "unix-none")
                       : sqlite3_open_v2(("file:" + uriPath(file_) + "?immutable=1").c_str(), &db,
                                         SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    db_ = db;
    if (rc != SQLITE_OK) {
        detach(std::string("cannot be opened: ") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
        return false;
    }
    sqlite3_extended_result_codes(db_, 1);
    Failure failure;
    if (logHoldsData && !execute(db_, "PRAGMA locking_mode=EXCLUSIVE", failure)) {
        detach("cannot be read now (" + failure.why + "); left as it is");
        return false;
    }
    Statement check(db_, "PRAGMA quick_check");
    if (check.step() != SQLITE_ROW) {
        failure = check.failure();
        detach((failure.damaged ? "not a store (" : "cannot be read now (") + failure.why +
               "); left as it is");
        return false;
    }
    const auto* first = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    if (std::string(first ? first : "") != "ok") {
        // Nothing can be moved aside without writing: it stays.
        detach(std::string("damaged (") + (first ? first : "") + "); left as it is");
        return false;
    }
    Contents contents;
    if (!readContents(db_, contents, failure)) {
        detach("cannot be read now (" + failure.why + "); left as it is");
        return false;
    }
    if (const std::string other = notOurs(schema_, contents); !other.empty()) {
        detach("not a store of this program (" + other + "); left as it is");
        return false;
    }
    // A newer version may have changed what this one reads; read only what is there to read.
    if (const std::string missing = lacking(schema_, contents);
        contents.version > schema_.version && !missing.empty()) {
        detach("a newer version of the program wrote it in a layout this one cannot read (" +
               missing + "); left as it is");
        return false;
    }
    whyReadOnly_ = why;
    base::logf("store %s: open for reading only: %s", file_.c_str(), why.c_str());
    return true;
}

void Context::unreadable(const std::string& why, const std::string& forAPerson) {
    // Not a byte of it changes: the close copies no log into it, and what the open made beside
    // it goes (the log only when it is empty).
    if (db_) {
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_close_v2(db_);
    }
    db_ = nullptr;
    removeWhatTheOpenMade();
    if (options_.unreadable == Unreadable::LeaveAsItIs) {
        detach(why + "; left as it is");
        return;
    }
    // Never written over or deleted: moved aside with what belongs to it, for a person to
    // look at, and a new store takes its place.
    std::error_code ec;
    const auto movedTo = base::paths::moveAside(file_, "unreadable", ec);
    if (!movedTo) {
        detach(why + "; could not be moved aside (" + ec.message() + "), left as it is");
        return;
    }
    const std::filesystem::path& aside = *movedTo;
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        std::error_code ignored;
        const std::filesystem::path part = file_.string() + suffix;
        if (std::filesystem::exists(part, ignored))
            std::filesystem::rename(part, aside.string() + suffix, ignored);
    }
    movedAsideTo_ = aside;
    whyMovedAside_ = forAPerson;
    base::logf("store %s: %s; moved aside as %s, a new store is started", file_.c_str(),
               why.c_str(), aside.c_str());
    openWritable(false);
}

namespace {

// The column of `destination` that holds the owner's id for a relation of `owner`.
std::string ownerColumn(const Entity& owner, const Relation& relation) {
    return owner.name + "_" + relation.name;
}

using Columns = std::vector<std::pair<std::string, const char*>>;

// Columns each table must have: the attributes, and the owner columns of the relations that
// end at it.
std::map<std::string, Columns> wantedColumns(const Schema& schema) {
    std::map<std::string, Columns> wanted;
    for (const Entity* e : schema.entities) {
        auto& cols = wanted[e->name];
        for (const Attribute& a : e->attributes)
            cols.emplace_back(a.name, columnType(a.type));
    }
    for (const Entity* e : schema.entities) {
        for (const Relation& r : e->relations) {
            wanted[r.destination].emplace_back(ownerColumn(*e, r), "INTEGER");
        }
    }
    return wanted;
}

// The first table or column the schema reads that the database lacks, in words ("the table
// Event has no column name"); "" when it has them all.
std::string lacking(const Schema& schema, const Contents& contents) {
    for (const auto& [table, cols] : wantedColumns(schema)) {
        const auto have = contents.tables.find(table);
        if (have == contents.tables.end())
            return "it has no table " + table;
        if (!have->second.count("id"))
            return "the table " + table + " has no column id";
        for (const auto& [name, type] : cols) {
            if (!have->second.count(name))
                return "the table " + table + " has no column " + name;
        }
    }
    return {};
}

// Makes the table if it is missing and adds the columns it lacks; columns it has stay as they
// are.
bool addMissingColumns(sqlite3* db, const std::string& table, const Columns& cols,
                       Failure& failure) {
    if (!execute(db,
                 "CREATE TABLE IF NOT EXISTS " + identifier(table) + " (id INTEGER PRIMARY KEY)",
                 failure)) {
        return false;
    }
    std::set<std::string> have;
    {
        Statement info(db, "SELECT name FROM pragma_table_info(?)");
        info.bind(1, Value(table));
        int rc;
        while ((rc = info.step()) == SQLITE_ROW) {
            have.insert(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 0)));
        }
        if (rc != SQLITE_DONE) {
            failure = info.failure();
            return false;
        }
    }
    for (const auto& [name, type] : cols) {
        if (have.count(name))
            continue;
        if (!execute(
                db,
                "ALTER TABLE " + identifier(table) + " ADD COLUMN " + identifier(name) + " " + type,
                failure)) {
            return false;
        }
    }
    return true;
}

// An index on every owner column, so that the rows a relation holds are found by their owner.
bool addOwnerIndexes(sqlite3* db, const Schema& schema, Failure& failure) {
    for (const Entity* e : schema.entities) {
        for (const Relation& r : e->relations) {
            const std::string col = ownerColumn(*e, r);
            if (!execute(db,
                         "CREATE INDEX IF NOT EXISTS " + identifier(r.destination + "_" + col) +
                             " ON " + identifier(r.destination) + " (" + identifier(col) + ")",
                         failure)) {
                return false;
            }
        }
    }
    return true;
}

// Runs the migrations after the file's version up to the schema's, in the order of their
// versions, and stamps the file with the schema's version. A file at that version already is
// left as it is.
bool migrate(sqlite3* db, const Schema& schema, int fileVersion, Failure& failure) {
    if (fileVersion >= schema.version)
        return true;
    std::vector<Migration> steps = schema.migrations;
    std::sort(steps.begin(), steps.end(),
              [](const Migration& a, const Migration& b) { return a.toVersion < b.toVersion; });
    for (const Migration& m : steps) {
        if (m.toVersion <= fileVersion || m.toVersion > schema.version)
            continue;
        for (const std::string& sql : m.statements) {
            if (!execute(db, sql, failure)) {
                failure.why =
                    base::formatCLocale("migration to version %d: ", m.toVersion) + failure.why;
                return false;
            }
        }
    }
    // The version is the program's own number, not outside text.
    return execute(db, base::formatCLocale("PRAGMA user_version=%d", schema.version), failure);
}

// Marks the file as a store of the program (SQLite's application_id), when it is not yet.
bool markAsOurs(sqlite3* db, std::int32_t mark, Failure& failure) {
    if (mark == kApplicationId)
        return true;
    return execute(db, base::formatCLocale("PRAGMA application_id=%d", kApplicationId), failure);
}

}  // namespace

bool Context::prepareSchema(Failure& failure) {
    if (!execute(db_, "BEGIN IMMEDIATE", failure))
        return false;
    int fileVersion = 0;
    std::int32_t mark = 0;
    bool ok = readFileVersion(db_, fileVersion, failure) && readApplicationId(db_, mark, failure);
    for (const auto& [table, cols] : wantedColumns(schema_)) {
        if (ok)
            ok = addMissingColumns(db_, table, cols, failure);
    }
    ok = ok && addOwnerIndexes(db_, schema_, failure) &&
         migrate(db_, schema_, fileVersion, failure) && markAsOurs(db_, mark, failure) &&
         execute(db_, "COMMIT", failure);
    if (!ok)
        rollback(db_);
    return ok;
}

std::shared_ptr<Object> Context::insert(std::string_view entityName) {
    const Entity* e = schema_.entity(entityName);
    if (!e)
        throw std::invalid_argument("store: no entity " + std::string(entityName));
    std::shared_ptr<Object> object = e->make ? e->make() : std::make_shared<Object>(*e);
    object->context_ = weak_from_this();
    noteChanged(object);
    return object;
}

void Context::noteChanged(const std::shared_ptr<Object>& object) {
    if (!object->listedAsPending_) {
        object->listedAsPending_ = true;
        pending_.push_back(object);
    }
}

void Context::unlistPending(const std::function<bool(const Object&)>& done) {
    std::erase_if(pending_, [&](const std::shared_ptr<Object>& o) {
        if (!done(*o))
            return false;
        o->listedAsPending_ = false;
        return true;
    });
}

void Context::deleteObject(const std::shared_ptr<Object>& object) {
    if (!object || object->deleted_)
        return;
    if (object->context_.lock().get() != this)
        return;
    object->deleted_ = true;
    if (auto owner = object->owner_.lock()) {
        auto& list = owner->related_[object->ownerRelation_];
        list.erase(std::remove(list.begin(), list.end(), object), list.end());
    }
    noteChanged(object);
    for (auto& list : object->related_) {
        const auto children = list;
        for (const auto& child : children)
            deleteObject(child);
    }
}

bool Context::hasChanges() const {
    return std::any_of(pending_.begin(), pending_.end(), [](const std::shared_ptr<Object>& o) {
        return o->rowId_ || !o->deleted_;  // a never-saved object deleted again is no change
    });
}

// The statements of one fetch or one save, each prepared once and run again with new values.
class StatementCache {
  public:
    explicit StatementCache(sqlite3* db) : db_(db) {}

    // The statement for the text, ready for its values.
    Statement& get(const std::string& sql) {
        auto& slot = statements_[sql];
        if (slot) {
            slot->reset();
        } else {
            slot = std::make_unique<Statement>(db_, sql);
        }
        return *slot;
    }

  private:
    sqlite3* db_;
    std::map<std::string, std::unique_ptr<Statement>> statements_;
};

bool Context::readFailed(std::string why) {
    readError_ = std::move(why);
    return false;
}

bool Context::loadRow(StatementCache& cache, Object& object, std::int64_t rowId) {
    const Entity& e = object.entity();
    // The attributes, then the owner column of every relation that ends at this entity, so
    // that a row loaded on its own still knows which object holds it.
    std::vector<std::pair<const Entity*, size_t>> owners;
    std::string sql = "SELECT id";
    for (const Attribute& a : e.attributes)
        sql += ", " + identifier(a.name);
    for (const Entity* oe : schema_.entities) {
        for (size_t r = 0; r < oe->relations.size(); ++r) {
            if (oe->relations[r].destination != e.name)
                continue;
            owners.emplace_back(oe, r);
            sql += ", " + identifier(ownerColumn(*oe, oe->relations[r]));
        }
    }
    sql += " FROM " + identifier(e.name) + " WHERE id = ?";
    Statement& row = cache.get(sql);
    row.bind(1, Value(rowId));
    if (row.step() != SQLITE_ROW)
        return readFailed(row.error());
    int column = 1;
    for (size_t i = 0; i < e.attributes.size(); ++i) {
        object.values_[i] = row.column(column++, e.attributes[i].type);
    }
    for (const auto& [oe, r] : owners) {
        const int c = column++;
        if (object.ownerEntity_ || sqlite3_column_type(row.get(), c) == SQLITE_NULL)
            continue;
        object.ownerEntity_ = oe;
        object.ownerRelation_ = r;
        object.ownerRowId_ = sqlite3_column_int64(row.get(), c);
    }
    return true;
}

bool Context::loadRelations(StatementCache& cache, Object& object, std::int64_t rowId) {
    const Entity& e = object.entity();
    for (size_t r = 0; r < e.relations.size(); ++r) {
        const Relation& rel = e.relations[r];
        const Entity* destination = schema_.entity(rel.destination);
        Statement& children =
            cache.get("SELECT id FROM " + identifier(rel.destination) + " WHERE " +
                      identifier(ownerColumn(e, rel)) + " = ? ORDER BY id");
        children.bind(1, Value(rowId));
        std::vector<std::int64_t> ids;
        int rc;
        while ((rc = children.step()) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int64(children.get(), 0));
        if (rc != SQLITE_DONE)
            return readFailed(children.error());
        bool ok = true;
        for (std::int64_t id : ids) {
            auto child = materialize(cache, *destination, id, ok);
            if (!child || child->deleted_)
                continue;
            if (!child->owner_.lock()) {
                child->owner_ = object.weak_from_this();
                child->ownerRelation_ = r;
                child->ownerEntity_ = &e;
                child->ownerRowId_ = rowId;
                object.related_[r].push_back(child);
            }
        }
        if (!ok)
            return false;
    }
    return true;
}

std::shared_ptr<Object> Context::materialize(StatementCache& cache, const Entity& entity,
                                             std::int64_t rowId, bool& ok) {
    const Key key{&entity, rowId};
    if (auto it = known_.find(key); it != known_.end()) {
        if (auto existing = it->second.lock())
            return existing;
    }
    std::shared_ptr<Object> object = entity.make ? entity.make() : std::make_shared<Object>(entity);
    object->context_ = weak_from_this();
    object->rowId_ = rowId;
    if (!loadRow(cache, *object, rowId)) {
        ok = false;
        return nullptr;
    }
    // Known before its relations load, so that a relation leading back finds it.
    known_[key] = object;
    if (!loadRelations(cache, *object, rowId)) {
        // Half loaded: not handed out, and not kept for a later fetch to hand out.
        known_.erase(key);
        ok = false;
        return nullptr;
    }
    return object;
}

std::vector<std::shared_ptr<Object>> Context::fetchAll(std::string_view entityName,
                                                       std::string_view sortAttribute,
                                                       SortOrder order, bool* ok) {
    const Entity* e = schema_.entity(entityName);
    if (!e)
        throw std::invalid_argument("store: no entity " + std::string(entityName));
    size_t sortIndex = 0;
    if (!sortAttribute.empty()) {
        if (!e->attribute(sortAttribute)) {
            throw std::invalid_argument(e->name + " has no attribute " +
                                        std::string(sortAttribute));
        }
        sortIndex = static_cast<size_t>(e->attribute(sortAttribute) - e->attributes.data());
    }
    bool readOk = db_ != nullptr;
    std::vector<std::shared_ptr<Object>> out;
    if (db_) {
        StatementCache cache(db_);
        std::vector<std::int64_t> ids;
        {
            Statement& all = cache.get("SELECT id FROM " + identifier(e->name) + " ORDER BY id");
            int rc;
            while ((rc = all.step()) == SQLITE_ROW)
                ids.push_back(sqlite3_column_int64(all.get(), 0));
            if (rc != SQLITE_DONE)
                readOk = readFailed(all.error());
        }
        for (std::int64_t id : ids) {
            if (auto o = materialize(cache, *e, id, readOk); o && !o->deleted_)
                out.push_back(o);
        }
        if (!readOk) {
            base::logf("store %s: cannot read %s: %s", file_.c_str(), e->name.c_str(),
                       readError_.c_str());
        }
    }
    for (const auto& o : pending_) {
        if (&o->entity() == e && o->isInserted())
            out.push_back(o);
    }
    if (!sortAttribute.empty()) {
        std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
            return order == SortOrder::Ascending
                       ? lessValue(a->values_[sortIndex], b->values_[sortIndex])
                       : lessValue(b->values_[sortIndex], a->values_[sortIndex]);
        });
    }
    if (ok)
        *ok = readOk;
    return out;
}

namespace {

// Runs a statement that returns no row; false with the reason when it fails.
bool run(Statement& statement, Failure& failure) {
    if (statement.step() == SQLITE_DONE)
        return true;
    failure = statement.failure();
    return false;
}

}  // namespace

std::optional<std::int64_t> Context::rowIdOf(const std::shared_ptr<Object>& object,
                                             const NewRowIds& newIds) {
    if (!object)
        return std::nullopt;
    if (object->rowId_)
        return object->rowId_;
    if (auto it = newIds.find(object.get()); it != newIds.end())
        return it->second;
    return std::nullopt;
}

bool Context::insertNewRows(StatementCache& cache,
                            const std::vector<std::shared_ptr<Object>>& objects, NewRowIds& newIds,
                            Failure& failure) {
    for (const auto& o : objects) {
        if (o->rowId_ || o->deleted_)
            continue;
        if (!run(cache.get("INSERT INTO " + identifier(o->entity().name) + " DEFAULT VALUES"),
                 failure)) {
            return false;
        }
        newIds[o.get()] = sqlite3_last_insert_rowid(db_);
    }
    return true;
}

bool Context::updateRow(StatementCache& cache, const std::shared_ptr<Object>& o,
                        const NewRowIds& newIds, Failure& failure) {
    const Entity& e = o->entity();
    // Every relation ending at this entity has an owner column; the object's own owner fills
    // one of them.
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> owners;
    auto owner = o->owner_.lock();
    const std::optional<std::int64_t> ownerId = owner ? rowIdOf(owner, newIds) : o->ownerRowId_;
    for (const Entity* oe : schema_.entities) {
        for (size_t r = 0; r < oe->relations.size(); ++r) {
            if (oe->relations[r].destination != e.name)
                continue;
            const bool mine = o->ownerEntity_ == oe && o->ownerRelation_ == r;
            owners.emplace_back(ownerColumn(*oe, oe->relations[r]), mine ? ownerId : std::nullopt);
        }
    }
    std::string sql = "UPDATE " + identifier(e.name) + " SET ";
    int n = 0;
    for (const Attribute& a : e.attributes)
        sql += (n++ ? ", " : "") + identifier(a.name) + " = ?";
    for (const auto& [col, id] : owners)
        sql += (n++ ? ", " : "") + identifier(col) + " = ?";
    if (n == 0)
        return true;
    sql += " WHERE id = ?";
    Statement& up = cache.get(sql);
    int i = 1;
    for (const Value& v : o->values_)
        up.bind(i++, v);
    for (const auto& [col, id] : owners)
        up.bindOptionalId(i++, id);
    up.bindOptionalId(i, rowIdOf(o, newIds));
    return run(up, failure);
}

bool Context::deleteRow(StatementCache& cache, const Object& o, Failure& failure) {
    const Entity& e = o.entity();
    // Rows held through a relation that were never loaded go with their owner as well.
    for (const Relation& r : e.relations) {
        Statement& del = cache.get("DELETE FROM " + identifier(r.destination) + " WHERE " +
                                   identifier(ownerColumn(e, r)) + " = ?");
        del.bind(1, Value(*o.rowId_));
        if (!run(del, failure))
            return false;
    }
    Statement& del = cache.get("DELETE FROM " + identifier(e.name) + " WHERE id = ?");
    del.bind(1, Value(*o.rowId_));
    return run(del, failure);
}

bool Context::write(StatementCache& cache, const std::vector<std::shared_ptr<Object>>& objects,
                    NewRowIds& newIds, Failure& failure) {
    // New rows first, so that every owner has its id before the owner columns are written.
    if (!insertNewRows(cache, objects, newIds, failure))
        return false;
    for (const auto& o : objects) {
        if (!o->deleted_ && !updateRow(cache, o, newIds, failure))
            return false;
    }
    for (const auto& o : objects) {
        if (o->deleted_ && o->rowId_ && !deleteRow(cache, *o, failure))
            return false;
    }
    return true;
}

bool Context::saveObjects(const std::vector<std::shared_ptr<Object>>& objects, Failure& failure) {
    NewRowIds newIds;
    bool ok = execute(db_, "BEGIN IMMEDIATE", failure);
    if (ok) {
        StatementCache cache(db_);
        ok = write(cache, objects, newIds, failure) && execute(db_, "COMMIT", failure);
    }
    if (!ok) {
        rollback(db_);
        return false;
    }
    for (const auto& o : objects) {
        if (auto it = newIds.find(o.get()); it != newIds.end()) {
            o->rowId_ = it->second;
            known_[{&o->entity(), it->second}] = o;
        }
        if (o->deleted_ && o->rowId_)
            known_.erase({&o->entity(), *o->rowId_});
        o->changed_ = false;
    }
    for (const auto& o : objects) {
        if (auto owner = o->owner_.lock())
            o->ownerRowId_ = owner->rowId_;
    }
    const std::unordered_set<const Object*> saved = [&] {
        std::unordered_set<const Object*> out;
        for (const auto& o : objects)
            out.insert(o.get());
        return out;
    }();
    unlistPending([&](const Object& o) { return saved.count(&o) > 0; });
    return true;
}

bool Context::canSave() {
    saveFoundTheDiskFull_ = false;
    Failure failure;
    if (!db_) {
        saveError_ = "the store " + file_.string() + " is not available: " + whyNoStore_;
    } else if (isReadOnly()) {
        saveError_ = "the store is open for reading only: " + whyReadOnly_;
    } else if (!fileStillAtItsPath(failure)) {
        saveError_ = failure.why;
        saveFoundTheDiskFull_ = failure.noSpace;
    } else {
        return true;
    }
    base::logf("save failed: %s", saveError_.c_str());
    return false;
}

bool Context::deleteObjectsNow(const std::vector<std::shared_ptr<Object>>& objects) {
    // The objects with everything they hold, as deleteObject would mark them.
    std::vector<std::shared_ptr<Object>> all;
    std::unordered_set<const Object*> inAll;
    const auto collect = [&](const auto& self, const std::shared_ptr<Object>& o) -> void {
        if (!o || o->deleted_ || o->context_.lock().get() != this || !inAll.insert(o.get()).second)
            return;
        all.push_back(o);
        for (const auto& list : o->related_) {
            for (const auto& child : list)
                self(self, child);
        }
    };
    for (const auto& o : objects)
        collect(collect, o);
    if (std::any_of(all.begin(), all.end(), [](const auto& o) { return o->rowId_.has_value(); })) {
        if (!canSave())
            return false;
        Failure failure;
        bool ok = execute(db_, "BEGIN IMMEDIATE", failure);
        if (ok) {
            StatementCache cache(db_);
            for (const auto& o : all) {
                ok = ok && (!o->rowId_ || deleteRow(cache, *o, failure));
            }
            ok = ok && execute(db_, "COMMIT", failure);
        }
        if (!ok) {
            rollback(db_);
            saveError_ = failure.why;
            saveFoundTheDiskFull_ = failure.noSpace;
            base::logf("save failed: %s", saveError_.c_str());
            return false;
        }
    }
    // The file holds none of them: in memory they are deleted and saved.
    for (const auto& o : objects)
        deleteObject(o);
    for (const auto& o : all) {
        if (o->rowId_)
            known_.erase({&o->entity(), *o->rowId_});
        o->changed_ = false;
    }
    unlistPending([&](const Object& o) { return inAll.count(&o) > 0; });
    return true;
}

bool Context::save() {
    if (!canSave())
        return false;
    if (pending_.empty())
        return true;
    Failure failure;
    if (saveObjects(pending_, failure))
        return true;
    // Each object with everything it holds, on its own: one that cannot be written keeps the
    // others neither out of the file nor waiting behind it at the next save.
    std::vector<std::vector<std::shared_ptr<Object>>> groups;
    std::map<const Object*, size_t> groupOf;
    for (const auto& o : pending_) {
        std::shared_ptr<Object> root = o;
        while (auto owner = root->owner_.lock())
            root = owner;
        auto [it, added] = groupOf.emplace(root.get(), groups.size());
        if (added)
            groups.emplace_back();
        groups[it->second].push_back(o);
    }
    bool all = groups.size() > 1;
    if (all) {
        for (const auto& group : groups) {
            Failure groupFailure;
            if (!saveObjects(group, groupFailure)) {
                all = false;
                failure = groupFailure;
            }
        }
    }
    if (all)
        return true;
    saveError_ = failure.why;
    saveFoundTheDiskFull_ = failure.noSpace;
    base::logf("save failed: %s", saveError_.c_str());
    return false;
}

}  // namespace store
