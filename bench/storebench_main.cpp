// vlm-storebench COUNT DIR: the record store against SQLite's C API on the
// same COUNT records of 128 bytes with 12-byte keys (inserted in a shuffled
// order), each in one transaction and without syncing to disk.  Prints one
// line per operation: name, seconds of the store, seconds of SQLite.
// BENCH_NO_SQLITE: the store alone (SQLite's column 0), to profile it.
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "store/store.h"

namespace {

// Each record is 128 bytes; RecordOf fills bytes 4 to 127 and then writes the key over bytes 4 to
// 15.
constexpr int kRecordLength = 128;
// KeyOf always yields 12 characters: "K" and the number zero-padded to 11 digits, so 42 becomes
// "K00000000042" and string order matches numeric order.
constexpr int kKeyLength = 12;

// BENCH_STORE_CLOCK=cpu: the process's CPU time (user + system) instead of
// the wall clock, for a machine too busy for wall times to mean much.
bool cpuClock = false;

// Only differences between two calls are used, so where the steady clock starts does not matter.
double Now() {
  if (cpuClock) {
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string KeyOf(uint32_t n) {
  char k[16];
  std::snprintf(k, sizeof k, "K%011u", n);
  return std::string(k, kKeyLength);
}

// Bytes 0 to 3 stay zero; the others are (n * 7 + i) cut to 8 bits, so n = 1 puts 23 at byte 16.
// The bytes 5, 6 and 7 that the benchmarks add up lie inside the key.
void RecordOf(uint32_t n, uint8_t* r) {
  std::memset(r, 0, kRecordLength);
  for (int i = 4; i < kRecordLength; ++i) r[i] = static_cast<uint8_t>(n * 7 + i);
  std::string k = KeyOf(n);
  std::memcpy(r + 4, k.data(), k.size());
}

void Die(const char* what) {
  std::fprintf(stderr, "vlm-storebench: %s failed (store error %d)\n", what, store::StoreError);
  std::exit(1);
}

// Every store call below is followed by Check, so the run ends at the first call that leaves
// store::StoreOk false.
void Check(const char* what) {
  if (!store::StoreOk) Die(what);
}

// Seconds per phase; a Times left at zero stands for SQLite when it is skipped.
struct Times {
  double insert = 0, lookup = 0, keyScan = 0, recordScan = 0, erase = 0;
};

// The phases run in a fixed order: insert, lookup, key-order scan, record-order scan, then delete.
// numbers maps each key value (1 to n, hence n + 1 slots) to the record number AddRecord gave, so
// the delete phase can pass both the key and its record.
Times RunStore(const std::vector<uint32_t>& order) {
  Times t;
  store::StartEngine(false);
  // BENCH_STORE_MEMORY: the engine's memory budget in bytes, to see what
  // the page pool's size is worth (the programs run with the default).
  if (const char* memory = std::getenv("BENCH_STORE_MEMORY")) {
    dos::SetMemoryBudget(std::strtoul(memory, nullptr, 10));
  }
  store::AllocatePageBuffers(20000);
  Check("page pool");
  store::KeySpecs keys{};
  keys[0].length = kKeyLength;
  store::StoreHandle s = nullptr;
  // One key, key number 1 in every later call, 12 bytes long.
  store::CreateStore(s, "BENCH", kRecordLength, 1, keys);
  Check("create");
  const size_t n = order.size();
  std::vector<int32_t> numbers(n + 1);
  uint8_t r[kRecordLength];

  double start = Now();
  for (uint32_t k : order) {
    RecordOf(k, r);
    int32_t number = 0;
    store::AddRecord(s, &number, r);
    Check("add record");
    store::AddKey(s, 1, number, KeyOf(k));
    Check("add key");
    numbers[k] = number;
  }
  t.insert = Now() - start;

  start = Now();
  uint64_t sum = 0;
  for (size_t i = 0; i < n; ++i) {
    // Walks the keys in a second scrambled order. Because 7919 is prime, i * 7919 mod n reaches
    // every index once unless n is a multiple of 7919. For n = 10, i = 1 gives index 9.
    uint32_t k = order[(i * 7919) % n];
    int32_t number = 0;
    store::FindKey(s, 1, &number, KeyOf(k));
    Check("find key");
    store::GetRecord(s, number, r);
    Check("get record");
    sum += r[5];
  }
  t.lookup = Now() - start;

  // In key order: the first key found, then the next ones.
  start = Now();
  std::string text;
  int32_t number = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i == 0) {
      // KeyOf(1) is the smallest key, so this finds the start of key order and NextKey moves on
      // from there. The "next key" label covers both calls.
      store::FindKey(s, 1, &number, KeyOf(1));
    } else {
      store::NextKey(s, 1, &number, &text);
    }
    Check("next key");
    store::GetRecord(s, number, r);
    Check("get record");
    sum += r[6];
  }
  t.keyScan = Now() - start;

  start = Now();
  // Reads record numbers 1 through n in order, whatever keys they hold.
  for (size_t i = 1; i <= n; ++i) {
    store::GetRecord(s, static_cast<int32_t>(i), r);
    Check("get record");
    sum += r[7];
  }
  t.recordScan = Now() - start;

  start = Now();
  for (uint32_t k : order) {
    store::DeleteKey(s, 1, numbers[k], KeyOf(k));
    Check("delete key");
    store::DeleteRecord(s, numbers[k]);
    Check("delete record");
  }
  // Closing falls inside the timed delete phase, like sqlite3_close on the SQLite side.
  store::CloseStore(s);
  Check("close");
  t.erase = Now() - start;
  // Using sum in output keeps the reads that feed it from being optimised away.
  if (sum == 1) std::fprintf(stderr, " ");
  return t;
}

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "vlm-storebench: %s: %s\n", sql, error ? error : "?");
    std::exit(1);
  }
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "vlm-storebench: %s: %s\n", sql, sqlite3_errmsg(db));
    std::exit(1);
  }
  return st;
}

// Ends the run unless sqlite3_step returns the expected code: SQLITE_DONE for insert and delete,
// SQLITE_ROW for a lookup.
void Step(sqlite3_stmt* st, int expect) {
  int rc = sqlite3_step(st);
  if (rc != expect) {
    std::fprintf(stderr, "vlm-storebench: sqlite step gave %d\n", rc);
    std::exit(1);
  }
}

Times RunSqlite(const std::vector<uint32_t>& order) {
  Times t;
  sqlite3* db = nullptr;
  // The file is opened in DIR, because main has already changed into it.
  if (sqlite3_open("bench.sqlite", &db) != SQLITE_OK) {
    std::fprintf(stderr, "vlm-storebench: cannot open bench.sqlite\n");
    std::exit(1);
  }
  // Matches the store side, which does not sync to disk either.
  Exec(db, "PRAGMA synchronous=OFF");
  // BENCH_SQLITE_CACHE: SQLite's page cache in KiB (default: its own, 2 MB),
  // to compare the two with the same memory.
  if (const char* cache = std::getenv("BENCH_SQLITE_CACHE")) {
    Exec(db, ("PRAGMA cache_size=-" + std::to_string(std::strtoul(cache, nullptr, 10))).c_str());
  }
  // id INTEGER PRIMARY KEY is the rowid, so ordering by id is SQLite's counterpart of the
  // record-order scan.
  Exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, k BLOB NOT NULL, v BLOB NOT NULL)");
  Exec(db, "CREATE UNIQUE INDEX tk ON t(k)");
  const size_t n = order.size();
  uint8_t r[kRecordLength];

  // Each phase is one transaction; the time runs from before BEGIN to after COMMIT.
  auto phase = [&](auto body) {
    double start = Now();
    Exec(db, "BEGIN");
    body();
    Exec(db, "COMMIT");
    return Now() - start;
  };

  sqlite3_stmt* insert = Prepare(db, "INSERT INTO t(k, v) VALUES(?, ?)");
  t.insert = phase([&] {
    for (uint32_t k : order) {
      RecordOf(k, r);
      std::string key = KeyOf(k);
      // SQLITE_TRANSIENT makes SQLite copy the bytes, because key goes out of scope and r is
      // overwritten on the next round.
      sqlite3_bind_blob(insert, 1, key.data(), kKeyLength, SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert, 2, r, kRecordLength, SQLITE_TRANSIENT);
      Step(insert, SQLITE_DONE);
      sqlite3_reset(insert);
    }
  });
  sqlite3_finalize(insert);

  uint64_t sum = 0;
  sqlite3_stmt* find = Prepare(db, "SELECT v FROM t WHERE k = ?");
  t.lookup = phase([&] {
    for (size_t i = 0; i < n; ++i) {
      std::string key = KeyOf(order[(i * 7919) % n]);
      sqlite3_bind_blob(find, 1, key.data(), kKeyLength, SQLITE_TRANSIENT);
      Step(find, SQLITE_ROW);
      sum += static_cast<const uint8_t*>(sqlite3_column_blob(find, 0))[5];
      sqlite3_reset(find);
    }
  });
  sqlite3_finalize(find);

  // Column 1 is v in both queries. A scan must return exactly n rows. Finalizing happens inside
  // the timed phase.
  auto scan = [&](const char* sql) {
    sqlite3_stmt* st = Prepare(db, sql);
    return phase([&] {
      size_t rows = 0;
      while (sqlite3_step(st) == SQLITE_ROW) {
        sum += static_cast<const uint8_t*>(sqlite3_column_blob(st, 1))[6];
        ++rows;
      }
      if (rows != n) {
        std::fprintf(stderr, "vlm-storebench: scan gave %zu rows\n", rows);
        std::exit(1);
      }
      sqlite3_finalize(st);
    });
  };
  t.keyScan = scan("SELECT k, v FROM t ORDER BY k");
  t.recordScan = scan("SELECT id, v FROM t ORDER BY id");

  sqlite3_stmt* erase = Prepare(db, "DELETE FROM t WHERE k = ?");
  t.erase = phase([&] {
    for (uint32_t k : order) {
      std::string key = KeyOf(k);
      sqlite3_bind_blob(erase, 1, key.data(), kKeyLength, SQLITE_TRANSIENT);
      Step(erase, SQLITE_DONE);
      sqlite3_reset(erase);
    }
  });
  sqlite3_finalize(erase);
  double start = Now();
  sqlite3_close(db);
  t.erase += Now() - start;
  if (sum == 1) std::fprintf(stderr, " ");
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vlm-storebench COUNT DIR\n");
    return 2;
  }
  const char* clock = std::getenv("BENCH_STORE_CLOCK");
  cpuClock = clock != nullptr && std::strcmp(clock, "cpu") == 0;
  const uint32_t n = static_cast<uint32_t>(std::atol(argv[1]));
  mkdir(argv[2], 0777);
  if (chdir(argv[2]) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  // The keys in a shuffled order, the same for both.
  std::vector<uint32_t> order(n);
  // Keys are 1 to n; zero is never used.
  for (uint32_t i = 0; i < n; ++i) order[i] = i + 1;
  // Fisher-Yates shuffle driven by a 64-bit linear congruential generator whose upper bits pick
  // the swap. The fixed seed gives the same order on every run, and both engines get that same
  // order.
  uint64_t seed = 12345;
  for (uint32_t i = n; i > 1; --i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    std::swap(order[i - 1], order[(seed >> 33) % i]);
  }
  Times a = RunStore(order);
  // Any value of BENCH_NO_SQLITE, even an empty one, skips SQLite, and its column then prints
  // 0.0000.
  Times b = std::getenv("BENCH_NO_SQLITE") ? Times{} : RunSqlite(order);
  std::printf("insert %.4f %.4f\n", a.insert, b.insert);
  std::printf("lookup %.4f %.4f\n", a.lookup, b.lookup);
  std::printf("key-order-scan %.4f %.4f\n", a.keyScan, b.keyScan);
  std::printf("record-order-scan %.4f %.4f\n", a.recordScan, b.recordScan);
  std::printf("delete %.4f %.4f\n", a.erase, b.erase);
  return 0;
}
