/*
 * Wraps one SQLite connection and its cache of prepared statements, keyed by SQL text. open()
 * accepts a file only after a first read of sqlite_master succeeds. prepare() hands out the cached
 * statement when it is free and marks it busy. When that statement is busy, it prepares a separate
 * owned one. A result set either finalizes its statement (owned) or resets it, clears its bindings
 * and frees the cache slot (cached), so the next prepare of the same SQL can reuse it.
 * executeQuery copies argument bytes, while executeUpdate binds them in place.
 */
#include "foundation/QVDatabase.h"

#include <sqlite3.h>

QVResultSet::QVResultSet(sqlite3_stmt* stmt, bool owned, bool* inUse)
    : stmt_(stmt), owned_(owned), inUse_(inUse) {}

// Delegates to move assignment; the members start from their defaults, so the release() inside it
// finds no statement and does nothing.
QVResultSet::QVResultSet(QVResultSet&& other) noexcept { *this = std::move(other); }

QVResultSet& QVResultSet::operator=(QVResultSet&& other) noexcept {
  if (this != &other) {
    release();
    stmt_ = other.stmt_;
    owned_ = other.owned_;
    inUse_ = other.inUse_;
    failed_ = other.failed_;
    // Clearing the source's statement and flag pointer keeps its destructor from finalizing or
    // resetting a statement this object now holds.
    other.stmt_ = nullptr;
    other.inUse_ = nullptr;
  }
  return *this;
}

QVResultSet::~QVResultSet() { release(); }

void QVResultSet::release() {
  if (!stmt_) return;
  // A cached statement must be reset before it can be stepped again, and clearing its bindings
  // drops any pointers to caller bytes bound in place; only then is the slot marked free.
  if (owned_) {
    sqlite3_finalize(stmt_);
  } else {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    if (inUse_) *inUse_ = false;
  }
  // Nulling stmt_ makes a second release, from the destructor after a move or an explicit call, a
  // no-op.
  stmt_ = nullptr;
  inUse_ = nullptr;
}

bool QVResultSet::next() {
  if (!stmt_) return false;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  // SQLITE_DONE is the normal end; any other code, such as a busy database or a constraint
  // failure, is recorded so executeUpdate can report it.
  if (rc != SQLITE_DONE) failed_ = true;
  return false;
}

int QVResultSet::columnCount() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

bool QVResultSet::columnIsNull(int index) const {
  // Also true without a statement, which is what lets the string and blob accessors below skip
  // their own null check.
  return !stmt_ || sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

int64_t QVResultSet::int64ForColumn(int index) const {
  return stmt_ ? sqlite3_column_int64(stmt_, index) : 0;
}

double QVResultSet::doubleForColumn(int index) const {
  return stmt_ ? sqlite3_column_double(stmt_, index) : 0.0;
}

std::optional<std::string> QVResultSet::stringForColumn(int index) const {
  if (columnIsNull(index)) return std::nullopt;
  const unsigned char* text = sqlite3_column_text(stmt_, index);
  if (!text) return std::nullopt;
  // The length comes from sqlite3_column_bytes, called after the text conversion, so the string
  // keeps embedded NUL bytes and matches the UTF-8 size.
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(stmt_, index)));
}

std::string_view QVResultSet::blobForColumn(int index) const {
  if (columnIsNull(index)) return {};
  const void* data = sqlite3_column_blob(stmt_, index);
  if (!data) return {};
  // The view points into SQLite's memory and is invalidated by the next step, reset or finalize.
  return {static_cast<const char*>(data), static_cast<size_t>(sqlite3_column_bytes(stmt_, index))};
}

// Linear and case-insensitive; with duplicate column names the first wins. Answers -1 when nothing
// matches, including when there is no statement (columnCount is 0).
int QVResultSet::columnIndexForName(std::string_view name) const {
  for (int i = 0; i < columnCount(); ++i) {
    const char* columnName = sqlite3_column_name(stmt_, i);
    if (columnName && sqlite3_stricmp(columnName, std::string(name).c_str()) == 0) return i;
  }
  return -1;
}

std::optional<std::string> QVResultSet::stringForColumn(std::string_view name) const {
  int index = columnIndexForName(name);
  if (index < 0) return std::nullopt;
  return stringForColumn(index);
}

std::unique_ptr<QVDatabase> QVDatabase::open(const std::string& path, Mode mode) {
  // NOMUTEX leaves the connection unserialized by SQLite, so one thread at a time may use it.
  int flags = SQLITE_OPEN_NOMUTEX;
  switch (mode) {
    case Mode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    case Mode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case Mode::ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even when it fails, so it is closed here; closing a
    // null handle does nothing.
    sqlite3_close(db);
    return nullptr;
  }
  // A file that is not a database only shows itself on the first read.
  if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  return std::unique_ptr<QVDatabase>(new QVDatabase(db, path));
}

QVDatabase::~QVDatabase() {
  // Only cached statements are finalized here; an owned one belongs to its result set.
  for (auto& [sql, cached] : cache_) sqlite3_finalize(cached->stmt);
  sqlite3_close(db_);
}

// `copy` false binds the caller's bytes in place; only safe when the statement
// is stepped and reset before the arguments go away.
static bool bindArguments(sqlite3_stmt* stmt, std::initializer_list<QVSQLArgument> args, bool copy) {
  sqlite3_destructor_type lifetime = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
  // The argument count must match the placeholders exactly. For example, {table, column} against
  // two "?" binds parameters 1 and 2, and one argument too many or too few fails instead of
  // leaving a parameter NULL.
  if (static_cast<int>(args.size()) != sqlite3_bind_parameter_count(stmt)) return false;
  int index = 1;
  for (const QVSQLArgument& arg : args) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(arg)) {
      rc = sqlite3_bind_null(stmt, index);
    } else if (auto* i = std::get_if<int64_t>(&arg)) {
      rc = sqlite3_bind_int64(stmt, index, *i);
    } else if (auto* d = std::get_if<double>(&arg)) {
      rc = sqlite3_bind_double(stmt, index, *d);
    } else if (auto* s = std::get_if<std::string_view>(&arg)) {
      rc = sqlite3_bind_text64(stmt, index, s->data(), s->size(), lifetime, SQLITE_UTF8);
    } else if (auto* b = std::get_if<QVBlob>(&arg)) {
      rc = sqlite3_bind_blob64(stmt, index, b->bytes.data(), b->bytes.size(), lifetime);
    }
    if (rc != SQLITE_OK) return false;
    ++index;
  }
  return true;
}

// The cache lookup uses the string_view directly through the map's transparent std::less<>. A
// statement that fails to prepare yields an invalid result set and caches nothing.
QVResultSet QVDatabase::prepare(std::string_view sql, std::initializer_list<QVSQLArgument> args, bool copyArguments) {
  auto found = cache_.find(sql);
  sqlite3_stmt* stmt = nullptr;
  bool owned = false;
  bool* inUse = nullptr;
  if (found != cache_.end() && !found->second->inUse) {
    stmt = found->second->stmt;
    inUse = &found->second->inUse;
  } else {
    // The explicit size lets `sql` be a view that is not NUL-terminated.
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK || !stmt) {
      sqlite3_finalize(stmt);
      return {};
    }
    if (found == cache_.end()) {
      auto slot = std::make_unique<CachedStatement>();
      slot->stmt = stmt;
      inUse = &slot->inUse;
      cache_.emplace(std::string(sql), std::move(slot));
    } else {
      // This happens for a nested query with the same SQL while an outer result set is still
      // stepping the cached statement.
      owned = true;  // the cached one is busy in an enclosing loop
    }
  }
  if (inUse) *inUse = true;
  // The result set is built before binding, so a failed bind destroys it, and release() then frees
  // the slot or finalizes the owned statement.
  QVResultSet result(stmt, owned, inUse);
  if (!bindArguments(stmt, args, copyArguments)) return {};
  return result;
}

QVResultSet QVDatabase::executeQuery(std::string_view sql, std::initializer_list<QVSQLArgument> args) {
  // The result set may outlive temporaries among the arguments.
  return prepare(sql, args, true);
}

bool QVDatabase::executeUpdate(std::string_view sql, std::initializer_list<QVSQLArgument> args) {
  // Stepped to the end and reset before returning: the arguments outlive it.
  QVResultSet rs = prepare(sql, args, false);
  if (!rs.valid()) return false;
  // An update usually finishes on its first step; draining also covers statements that do return
  // rows.
  while (rs.next()) {
  }
  // rs is destroyed on return, which resets the statement before the in-place arguments go away.
  return !rs.failed();
}

bool QVDatabase::executeStatements(const std::string& sql) {
  return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool QVDatabase::beginExclusiveTransaction() { return executeUpdate("BEGIN EXCLUSIVE TRANSACTION"); }
bool QVDatabase::commit() { return executeUpdate("COMMIT TRANSACTION"); }
bool QVDatabase::rollback() { return executeUpdate("ROLLBACK TRANSACTION"); }

bool QVDatabase::tableExists(std::string_view table) {
  QVResultSet rs = executeQuery(
      "SELECT 1 FROM sqlite_master WHERE type IN ('table', 'view') AND lower(name) = lower(?)", {table});
  return rs.next();
}

bool QVDatabase::columnExists(std::string_view column, std::string_view table) {
  // The arguments follow placeholder order (table, then column), not the method's parameter order.
  QVResultSet rs = executeQuery("SELECT 1 FROM pragma_table_info(?) WHERE lower(name) = lower(?)", {table, column});
  return rs.next();
}

int64_t QVDatabase::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

std::string QVDatabase::lastErrorMessage() const {
  const char* message = sqlite3_errmsg(db_);
  return message ? message : "";
}
