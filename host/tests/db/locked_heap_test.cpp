// The engine's allocator: blocks from the locked pool, blocks the pool cannot take from the system allocator,
// blocks that grow across the two, and the pool's touched pages locked in memory.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "db/locked_heap.h"
#include "db/sqlite.h"

namespace tessaron {
namespace {

// The "Locked:" kilobytes of the mapping that holds `p`, from /proc/self/smaps; -1 when it is not found.
long locked_kilobytes_of_mapping(const void* p) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t start = 0, end = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> start >> dash >> end && dash == '-') {
      inside = at >= start && at < end;
      continue;
    }
    if (inside && line.rfind("Locked:", 0) == 0) return std::stol(line.substr(7));
  }
  return -1;
}

class LockedHeap : public testing::Test {
 protected:
  void SetUp() override {
    auto connection = db::Connection::open(":memory:", db::OpenMode::CreateIfMissing);
    ASSERT_TRUE(connection.ok());
    state_ = db::locked_heap_state();
    ASSERT_TRUE(state_.installed);
  }
  db::LockedHeapState state_;
};

TEST_F(LockedHeap, SmallBlocksComeFromThePoolAndLargeOnesFromTheSystem) {
  if (state_.pool_bytes == 0) GTEST_SKIP() << "built without the pool (sanitizers)";
  void* small = sqlite3_malloc(1000);
  ASSERT_NE(small, nullptr);
  EXPECT_TRUE(db::in_locked_pool(small));
  EXPECT_GE(sqlite3_msize(small), 1000u);

  const sqlite3_uint64 beyond = state_.pool_bytes + (sqlite3_uint64{1} << 20);
  auto* large = static_cast<char*>(sqlite3_malloc64(beyond));
  ASSERT_NE(large, nullptr);
  EXPECT_FALSE(db::in_locked_pool(large));
  EXPECT_EQ(sqlite3_msize(large), beyond);
  large[0] = 'a';
  large[beyond - 1] = 'z';
  sqlite3_free(large);
  sqlite3_free(small);
}

TEST_F(LockedHeap, AGrowingBlockKeepsItsBytesWhereverItMoves) {
  auto* block = static_cast<char*>(sqlite3_malloc(100));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "custody record", 15);
  // Within the pool, then past it when there is one.
  const sqlite3_uint64 sizes[] = {5000, state_.pool_bytes + 4096};
  for (const sqlite3_uint64 size : sizes) {
    if (size <= 5000 || state_.pool_bytes > 0) {
      block = static_cast<char*>(sqlite3_realloc64(block, size));
      ASSERT_NE(block, nullptr);
      EXPECT_STREQ(block, "custody record");
      EXPECT_GE(sqlite3_msize(block), size);
    }
  }
  if (state_.pool_bytes > 0) {
    EXPECT_FALSE(db::in_locked_pool(block));
  }
  block = static_cast<char*>(sqlite3_realloc64(block, 64));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "custody record");
  sqlite3_free(block);
}

TEST_F(LockedHeap, ThePoolsTouchedPagesAreLocked) {
  if (state_.pool_bytes == 0) GTEST_SKIP() << "built without the pool (sanitizers)";
  constexpr int kBytes = 4 << 20;
  auto* block = static_cast<char*>(sqlite3_malloc(kBytes));
  ASSERT_NE(block, nullptr);
  ASSERT_TRUE(db::in_locked_pool(block));
  if (state_.locked_bytes < state_.pool_bytes) {
    sqlite3_free(block);
    GTEST_SKIP() << "the process's limit of locked memory leaves part of the pool unlocked";
  }
  std::memset(block, 1, kBytes);
  EXPECT_GE(locked_kilobytes_of_mapping(block), kBytes / 1024);
  sqlite3_free(block);
}

// A workspace-like connection with memory security on does its work through the pool.
TEST_F(LockedHeap, AnEncryptedConnectionWithMemorySecurityWorksThroughIt) {
  auto connection = db::Connection::open(":memory:", db::OpenMode::CreateIfMissing);
  ASSERT_TRUE(connection.ok());
  auto& c = connection.value();
  ASSERT_TRUE(c.execute_batch("PRAGMA key = \"x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'\";"
                              "PRAGMA cipher_memory_security = ON;"
                              "CREATE TABLE journal(id INTEGER PRIMARY KEY, stage TEXT NOT NULL "
                              "CHECK (stage IN ('intent', 'staged', 'custody', 'finalized')));")
                  .ok());
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(c.execute_batch("INSERT INTO journal(stage) VALUES ('intent');"
                                "UPDATE journal SET stage = 'staged' WHERE id = last_insert_rowid();")
                    .ok());
  }
  auto staged = db::query_int64(c, "SELECT count(*) FROM journal WHERE stage = 'staged'");
  ASSERT_TRUE(staged.ok());
  EXPECT_EQ(staged.value(), 200);
  EXPECT_EQ(db::query_text(c, "PRAGMA cipher_memory_security").value(), "1");
}

// With memory security on, what a block held is gone once it is freed: only the pool's own link at the
// block's start is written there afterwards.
TEST_F(LockedHeap, AFreedBlockOfThePoolIsWiped) {
  if (state_.pool_bytes == 0) GTEST_SKIP() << "built without the pool (sanitizers)";
  auto connection = db::Connection::open(":memory:", db::OpenMode::CreateIfMissing);
  ASSERT_TRUE(connection.ok());
  ASSERT_TRUE(connection.value()
                  .execute_batch("PRAGMA key = \"x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'\";"
                                 "PRAGMA cipher_memory_security = ON;")
                  .ok());
  constexpr std::size_t kLink = 16;
  for (const int bytes : {100, 4096, 4300, 70000, 1 << 20}) {
    auto* block = static_cast<unsigned char*>(sqlite3_malloc(bytes));
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(db::in_locked_pool(block));
    const auto held = static_cast<std::size_t>(sqlite3_msize(block));
    std::memset(block, 0xA5, held);
    sqlite3_free(block);
    std::size_t left = 0;
    for (std::size_t i = kLink; i < held; ++i) left += block[i] != 0;
    EXPECT_EQ(left, 0u) << bytes << " bytes";
  }
}

// A cached page is a little over 4 KiB; the engine's memory for a full page cache stays near what the cache
// holds (a power-of-two block for each page would take twice that).
TEST_F(LockedHeap, APageCacheTakesAboutTheMemoryItHolds) {
  if (state_.pool_bytes == 0) GTEST_SKIP() << "built without the pool (sanitizers)";
  void* page = sqlite3_malloc(4300);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(db::in_locked_pool(page));
  EXPECT_GE(sqlite3_msize(page), 4300u);
  EXPECT_LT(sqlite3_msize(page), 5000u);
  sqlite3_free(page);

  auto connection = db::Connection::open(":memory:", db::OpenMode::CreateIfMissing);
  ASSERT_TRUE(connection.ok());
  auto& c = connection.value();
  ASSERT_TRUE(c.execute_batch("PRAGMA cache_size = -16384;"
                              "CREATE TABLE pages(id INTEGER PRIMARY KEY, body BLOB NOT NULL);"
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                              "INSERT INTO pages(body) SELECT zeroblob(3000) FROM n;")
                  .ok());
  int cache = 0, highest = 0;
  ASSERT_EQ(sqlite3_db_status(c.handle(), SQLITE_DBSTATUS_CACHE_USED, &cache, &highest, 0), SQLITE_OK);
  sqlite3_int64 used = 0, peak = 0;
  ASSERT_EQ(sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &used, &peak, 0), SQLITE_OK);
  ASSERT_GT(cache, 8 << 20);
  EXPECT_LT(static_cast<double>(used), 1.3 * cache) << "cache " << cache << " bytes, engine " << used;
}

}  // namespace
}  // namespace tessaron
