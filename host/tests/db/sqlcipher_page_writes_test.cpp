// How the built engine writes encrypted pages: the write-ahead log's frames in runs by one write each, and a
// fresh IV for every page written, never the same in two processes.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "db/locked_heap.h"
#include "support/cipher_pages.h"
#include "support/engine_text.h"

namespace {

using tessaron::testing_support::file_bytes;
using tessaron::testing_support::kCipherPageSize;
using tessaron::testing_support::kCipherReserve;
using tessaron::testing_support::query_text;

constexpr const char* kKey = "PRAGMA key = \"x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'\"";

// ---- A file system that counts the writes to write-ahead logs, otherwise the default one ----

int g_log_writes = 0;
sqlite3_vfs* g_real = nullptr;

struct CountingFile {
  sqlite3_file base;
  sqlite3_file* real;
  bool log;
};

sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<CountingFile*>(f)->real; }

int counting_close(sqlite3_file* f) {
  const int rc = real_of(f)->pMethods ? real_of(f)->pMethods->xClose(real_of(f)) : SQLITE_OK;
  sqlite3_free(real_of(f));
  return rc;
}
int counting_write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  if (reinterpret_cast<CountingFile*>(f)->log) ++g_log_writes;
  return real_of(f)->pMethods->xWrite(real_of(f), data, amount, offset);
}

const sqlite3_io_methods kCountingMethods = {
    3,
    counting_close,
    [](sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
      return real_of(f)->pMethods->xRead(real_of(f), data, amount, offset);
    },
    counting_write,
    [](sqlite3_file* f, sqlite3_int64 size) { return real_of(f)->pMethods->xTruncate(real_of(f), size); },
    [](sqlite3_file* f, int flags) { return real_of(f)->pMethods->xSync(real_of(f), flags); },
    [](sqlite3_file* f, sqlite3_int64* size) { return real_of(f)->pMethods->xFileSize(real_of(f), size); },
    [](sqlite3_file* f, int lock) { return real_of(f)->pMethods->xLock(real_of(f), lock); },
    [](sqlite3_file* f, int lock) { return real_of(f)->pMethods->xUnlock(real_of(f), lock); },
    [](sqlite3_file* f, int* out) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out); },
    [](sqlite3_file* f, int op, void* arg) { return real_of(f)->pMethods->xFileControl(real_of(f), op, arg); },
    [](sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); },
    [](sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); },
    [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
      return real_of(f)->pMethods->xShmMap(real_of(f), region, size, extend, out);
    },
    [](sqlite3_file* f, int offset, int n, int flags) {
      return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
    },
    [](sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); },
    [](sqlite3_file* f, int remove) { return real_of(f)->pMethods->xShmUnmap(real_of(f), remove); },
    [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
      return real_of(f)->pMethods->xFetch(real_of(f), offset, amount, out);
    },
    [](sqlite3_file* f, sqlite3_int64 offset, void* page) {
      return real_of(f)->pMethods->xUnfetch(real_of(f), offset, page);
    },
};

int counting_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  auto* file = reinterpret_cast<CountingFile*>(f);
  file->base.pMethods = nullptr;
  file->real = static_cast<sqlite3_file*>(sqlite3_malloc(g_real->szOsFile));
  if (file->real == nullptr) return SQLITE_NOMEM;
  std::memset(file->real, 0, static_cast<std::size_t>(g_real->szOsFile));
  file->log = (flags & SQLITE_OPEN_WAL) != 0;
  const int rc = g_real->xOpen(g_real, name, file->real, flags, out_flags);
  if (rc != SQLITE_OK) {
    if (file->real->pMethods) file->real->pMethods->xClose(file->real);
    sqlite3_free(file->real);
    return rc;
  }
  file->base.pMethods = &kCountingMethods;
  return SQLITE_OK;
}

// Registers, once, a file system "counting" that is the default one but counts writes to logs.
void register_counting_vfs() {
  static sqlite3_vfs vfs = [] {
    g_real = sqlite3_vfs_find(nullptr);
    sqlite3_vfs v = *g_real;
    v.szOsFile = static_cast<int>(sizeof(CountingFile));
    v.zName = "counting";
    v.pNext = nullptr;
    v.xOpen = counting_open;
    return v;
  }();
  static const int registered = sqlite3_vfs_register(&vfs, 0);
  ASSERT_EQ(registered, SQLITE_OK);
}

// ---- Helpers ----

sqlite3* open_keyed(const std::string& path, const char* vfs = nullptr) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, kKey, nullptr, nullptr, nullptr), SQLITE_OK);
  return db;
}

void run(sqlite3* db, const char* sql) {
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
}

// The IV of every page of a database file written with the rollback journal.
std::set<std::string> page_ivs(const std::filesystem::path& path) {
  const std::string bytes = file_bytes(path);
  std::set<std::string> ivs;
  for (std::size_t page = 0; page + kCipherPageSize <= bytes.size(); page += kCipherPageSize) {
    ivs.insert(bytes.substr(page + kCipherPageSize - kCipherReserve, 16));
  }
  return ivs;
}

struct Folder {
  std::filesystem::path path;
  explicit Folder(const std::string& name)
      : path(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~Folder() { std::filesystem::remove_all(path); }
};

// A commit of some hundred pages writes its frames in runs, not a header and a page apart; another
// connection reads every row from the log before any checkpoint, every frame's page and checksum intact.
TEST(SqlCipherPageWrites, ACommitWritesTheLogsFramesInRunsThatAnotherConnectionReads) {
  tessaron::db::initialize_engine();
  register_counting_vfs();
  Folder folder("tessaron-sqlcipher-log-runs");
  const std::string path = (folder.path / "log.db").string();
  sqlite3* writer = open_keyed(path, "counting");
  run(writer, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE t(x);");
  g_log_writes = 0;
  run(writer,
      "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
      "INSERT INTO t SELECT randomblob(1000) FROM n; COMMIT;");
  const auto log_size = std::filesystem::file_size(path + "-wal");
  const auto frames = static_cast<int>((log_size - 32) / (kCipherPageSize + 24));
  EXPECT_GE(frames, 75);
  EXPECT_LE(g_log_writes, frames / 8) << frames << " frames";

  sqlite3* reader = open_keyed(path);
  EXPECT_EQ(query_text(reader, "SELECT count(*) || ' ' || sum(length(x)) FROM t"), "300 300000");
  EXPECT_EQ(query_text(reader, "PRAGMA integrity_check"), "ok");
  sqlite3_close(reader);
  sqlite3_close(writer);
}

// Every page written has an IV of its own, and a child process forked after its parent drew random bytes
// writes none of the IVs the parent writes next.
TEST(SqlCipherPageWrites, EveryPageHasItsOwnIvInParentAndForkedChildAlike) {
  tessaron::db::initialize_engine();
  Folder folder("tessaron-sqlcipher-ivs");
  const auto write_pages = [&](const std::string& name) {
    sqlite3* db = open_keyed((folder.path / name).string());
    run(db, "PRAGMA journal_mode = DELETE; CREATE TABLE t(x); "
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
            "INSERT INTO t SELECT zeroblob(1000) FROM n;");
    sqlite3_close(db);
  };
  write_pages("first.db");  // the parent has drawn before the fork

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    write_pages("child.db");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  write_pages("parent.db");

  const auto first = page_ivs(folder.path / "first.db");
  const auto in_child = page_ivs(folder.path / "child.db");
  const auto in_parent = page_ivs(folder.path / "parent.db");
  // Identical pages of zeros, every one with its own IV.
  const auto pages = std::filesystem::file_size(folder.path / "child.db") / kCipherPageSize;
  EXPECT_GE(pages, 10u);
  EXPECT_EQ(in_child.size(), pages);
  EXPECT_EQ(in_parent.size(), pages);
  std::set<std::string> all = first;
  all.insert(in_child.begin(), in_child.end());
  all.insert(in_parent.begin(), in_parent.end());
  EXPECT_EQ(all.size(), first.size() + in_child.size() + in_parent.size());
}

}  // namespace
