#pragma once
// A small RAII layer over the SQLite C API: one connection, prepared
// statements cached by their SQL text, "?" placeholders bound from C++ values.
// Nothing here prints; failures are answered as empty cursors or false.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A blob argument (bound as BLOB rather than TEXT).
struct QVBlob {
  std::string_view bytes;
};

using QVSQLArgument = std::variant<std::nullptr_t, int64_t, double, std::string_view, QVBlob>;

class QVDatabase;

// Rows of one query. Move-only; resets (and so returns) its statement when done.
class QVResultSet {
 public:
  QVResultSet() = default;
  QVResultSet(QVResultSet&& other) noexcept;
  QVResultSet& operator=(QVResultSet&& other) noexcept;
  QVResultSet(const QVResultSet&) = delete;
  QVResultSet& operator=(const QVResultSet&) = delete;
  ~QVResultSet();

  // False when the query could not be prepared or bound.
  bool valid() const { return stmt_ != nullptr; }
  // Steps to the next row; false at the end or on an error.
  bool next();
  // True when the last step ended in an error rather than at the end.
  bool failed() const { return failed_; }

  int columnCount() const;
  bool columnIsNull(int index) const;
  int64_t int64ForColumn(int index) const;
  double doubleForColumn(int index) const;
  // nullopt for SQL NULL.
  std::optional<std::string> stringForColumn(int index) const;
  // The bytes of a BLOB (or TEXT) column; valid until the next step.
  std::string_view blobForColumn(int index) const;
  std::optional<std::string> stringForColumn(std::string_view name) const;
  int columnIndexForName(std::string_view name) const;

 private:
  friend class QVDatabase;
  QVResultSet(sqlite3_stmt* stmt, bool owned, bool* inUse);
  void release();

  sqlite3_stmt* stmt_ = nullptr;
  bool owned_ = false;     // not from the cache: finalize when done
  bool* inUse_ = nullptr;  // the cache slot's busy flag
  bool failed_ = false;
};

class QVDatabase {
 public:
  enum class Mode {
    ReadOnly,         // never writes, never creates
    ReadWrite,        // writes an existing database, never creates one
    ReadWriteCreate,  // creates the file when missing
  };

  // nullptr when the file cannot be opened in that mode.
  static std::unique_ptr<QVDatabase> open(const std::string& path, Mode mode);
  ~QVDatabase();
  QVDatabase(const QVDatabase&) = delete;
  QVDatabase& operator=(const QVDatabase&) = delete;

  // Runs a query; the result set is invalid when the SQL does not prepare or
  // the arguments do not bind.
  QVResultSet executeQuery(std::string_view sql, std::initializer_list<QVSQLArgument> args = {});
  // Runs one statement that returns no rows; false on failure.
  bool executeUpdate(std::string_view sql, std::initializer_list<QVSQLArgument> args = {});
  // Runs several ";"-separated statements without arguments.
  bool executeStatements(const std::string& sql);

  bool beginExclusiveTransaction();
  bool commit();
  bool rollback();

  bool tableExists(std::string_view table);
  bool columnExists(std::string_view column, std::string_view table);

  int64_t lastInsertRowId() const;
  std::string lastErrorMessage() const;
  const std::string& path() const { return path_; }
  sqlite3* handle() const { return db_; }

 private:
  QVDatabase(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;
    bool inUse = false;
  };
  QVResultSet prepare(std::string_view sql, std::initializer_list<QVSQLArgument> args, bool copyArguments);

  sqlite3* db_;
  std::string path_;
  std::map<std::string, std::unique_ptr<CachedStatement>, std::less<>> cache_;
};
