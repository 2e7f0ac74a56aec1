// The run outbox on an encrypted workspace, each figure against a baseline measured in the same run:
//   - chain verification of 10,000, 100,000 and 1,000,000 events (TESSARON_BENCH_CHAIN_EVENTS: counts
//     separated by spaces or commas) against a bare SELECT of the same events through the SQLite C API with
//     the same hashing of each (its payload read and its event hash taken), goal at most 1.3 at each size and
//     linear growth; beside it the earlier baseline, SHA-256 of the hash texts alone (up to 100,000 events);
//   - a transition and an update at a run's 100,000th event against the same at its first;
//   - a create with a 10 MB task against compact_json_text of its values and one bare INSERT of the texts;
//   - recover_runtime_task over 1,000 runs of 100 KB tasks against selecting and parsing the same task columns
//     bare through the SQLite C API: its candidate statement (the task type of every run of the matter), the
//     found run's record and private texts, each JSON text parsed (beside it the earlier baseline, the bare
//     SELECT of the runs' ids by matter);
//   - purging a run of 30 MB of private JSON against the same UPDATE without secure delete.
// Prints the median of five rounds of each.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench_timing.h"
#include "bench_workspace.h"
#include "common/compact_json.h"
#include "common/digest_text.h"
#include "common/json_reader.h"
#include "run_outbox/records.h"
#include "run_outbox/repository/read.h"
#include "run_outbox/repository/write.h"

namespace {

using Clock = std::chrono::steady_clock;
using tessaron::Json;
using tessaron::db::Connection;
namespace outbox = tessaron::run_outbox;

// Odd, so that the median is a time or ratio that was measured. The writes of write_at take 25
// rounds of their own instead.
constexpr int kRounds = 5;

// The steady clock does not move with the system's time. An exception from the work passes
// through, so that failed work gives no figure.
double seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Unwraps a result or ends the benchmark: the exception reaches main, which prints it and returns
// 1. The value is moved out, so that a large one is not copied.
template <class T>
T must(tessaron::Result<T, tessaron::OutboxError> result, const char* what) {
  if (!result) throw std::runtime_error(std::string(what) + " failed: " + result.error().message);
  return std::move(result).value();
}

// Has the form of a hash reference but is the hash of nothing: digest('1') is "sha256:" and 64
// ones.
std::string digest(char c) { return "sha256:" + std::string(64, c); }

// The hashes are constants, not taken from the task given. The id also serves as correlation and
// causation id and starts the idempotency key, so that runs with different ids have different
// keys. The matter "m1" is the one main inserts before any benchmark.
Json create_input(const std::string& id, Json task) {
  return Json{{"desktopRequestId", id}, {"matterId", "m1"}, {"taskHash", digest('1')}, {"contextHash", digest('2')},
              {"payloadHash", digest('3')}, {"inputRevisions", Json::array()}, {"task", std::move(task)},
              {"context", Json::object()}, {"payload", Json::object()}, {"correlationId", id}, {"causationId", id},
              {"idempotencyKey", id + ":create"}};
}

// Goes through the outbox's own create, which also writes the run's event of sequence 1; grow_log
// chains its events to that one.
void create(Connection& c, const std::string& id, Json task = Json{{"taskType", "bench"}}) {
  must(outbox::create_run_outbox(c, outbox::create_run_outbox_from_value(create_input(id, std::move(task))).value()),
       "create");
}

// Appends `count` chained "outbox.updated" events to a run in one transaction, as the writes would, and
// answers the hash texts of the appended events for the earlier baseline when `keep_texts`; each event's
// hash is checked against SHA-256 of its text. The run's row takes the last event's revision; with
// `for_writes`, it is also put in reconciliation, so that the writes measured at it are admitted (a row
// that its log does not explain, which the chain check refuses).
std::vector<std::string> grow_log(Connection& c, const std::string& id, std::int64_t count, bool keep_texts = true,
                                  bool for_writes = true) {
  std::vector<std::string> texts;
  // One transaction around all the inserts, as a commit for each of up to a million events would
  // make the preparation far longer.
  auto transaction = tessaron::db::Transaction::begin(c, tessaron::db::Transaction::Mode::Immediate);
  if (!transaction) throw std::runtime_error(transaction.error());
  // The chain goes on from the hash of the run's first event, so create must have run for this id
  // before.
  auto previous = tessaron::db::query_text(c, "SELECT event_hash FROM run_outbox_events WHERE sequence = 1 AND "
                                              "desktop_request_id = '" + id + "'");
  // The same payload stands in each appended event, so its text is made once here and bound again
  // for each row.
  Json payload = {{"cloudRevision", nullptr}, {"errorReference", nullptr}, {"progressCursor", nullptr},
                  {"resultHash", nullptr}, {"retryIncremented", false}};
  const std::string payload_text = tessaron::compact_json_text(payload).value();
  std::optional<std::string> previous_hash = previous.value();
  // Sequence 1 is the event of the create, and an event's revision is one below its sequence: with
  // a count of 99,999 the loop writes sequences 2 to 100,000 with revisions 1 to 99,999.
  for (std::int64_t sequence = 2; sequence <= count + 1; ++sequence) {
    const std::string key = id + ":u" + std::to_string(sequence);
    const outbox::OutboxEventHeader header{id, sequence, sequence - 1, "outbox.updated", id, key, key,
                                           "confidential-reference"};
    // The text that the event's hash is taken over, built here by hand. Its fields and values have
    // to agree with the header above, as the comparison below stops the benchmark at the first
    // difference.
    Json object = {{"causationId", key}, {"classification", "confidential-reference"}, {"correlationId", id},
                   {"desktopRequestId", id}, {"eventType", "outbox.updated"}, {"idempotencyKey", key},
                   {"outboxRevision", sequence - 1}, {"payload", payload}, {"previousHash", *previous_hash},
                   {"sequence", sequence}};
    std::string text = tessaron::compact_json_text(object).value();
    const std::string hash = must(outbox::outbox_event_hash(header, payload, previous_hash), "hash");
    // Shows that the texts kept for the earlier baseline are the very bytes the outbox hashes. The
    // second hash costs time only in the preparation, which is not measured.
    if (hash != tessaron::sha256_reference(text)) throw std::runtime_error("an event hash is not of its text");
    if (keep_texts) texts.push_back(std::move(text));
    // Written straight into the table. The constant command hash and the event id are not among
    // the hashed fields, so their values do not affect the chain.
    bench::run(c,
               "INSERT INTO run_outbox_events(desktop_request_id,sequence,event_id,outbox_revision,event_type,"
               "correlation_id,causation_id,idempotency_key,command_hash,classification,payload_json,previous_hash,"
               "event_hash) VALUES (?1,?2,?3,?4,'outbox.updated',?5,?6,?7,'c','confidential-reference',?8,?9,?10)",
               id, sequence, id + ":" + std::to_string(sequence), sequence - 1, id, key, key, payload_text,
               *previous_hash, hash);
    // Links the next event to this one; the hash of each event thus depends on those of all before
    // it.
    previous_hash = hash;
  }
  // In both branches the revision becomes the count, which is that of the last event (its
  // sequence, count + 1, less one). write_at relies on this for the first revision it expects.
  if (for_writes) {
    bench::run(c,
               "UPDATE run_outbox SET revision = ?2, state = 'reconciliation_required' WHERE desktop_request_id = ?1",
               id, count);
  } else {
    // The state stays as the create left it, so that the run still agrees with its log and
    // verify_run_outbox_chain can answer that it is intact.
    bench::run(c, "UPDATE run_outbox SET revision = ?2 WHERE desktop_request_id = ?1", id, count);
  }
  if (!transaction.value().commit()) throw std::runtime_error("commit failed");
  return texts;
}

// The target is the state the run is already in, so the same transition can be measured round
// after round. The revision must be the run's present one, and the caller gives a new key each
// time.
Json transition(const std::string& id, std::int64_t revision, const std::string& key) {
  return Json{{"desktopRequestId", id}, {"matterId", "m1"}, {"expectedRevision", revision},
              {"target", "reconciliation_required"}, {"correlationId", id}, {"causationId", key},
              {"idempotencyKey", key}};
}
// Asks only for one more retry, so that each round does the same small change. Revision and key
// follow the same rules as for a transition.
Json update(const std::string& id, std::int64_t revision, const std::string& key) {
  return Json{{"desktopRequestId", id}, {"matterId", "m1"}, {"expectedRevision", revision}, {"correlationId", id},
              {"causationId", key}, {"idempotencyKey", key}, {"incrementRetry", true}};
}

// Without the variable the three default sizes are used. Reading stops at the first thing that is
// not a number: "5000,1 x 200" gives only 5000, as 1 is too small and nothing after the x is read.
// A variable that is set but gives no count is an error, not a return to the defaults.
std::vector<std::int64_t> chain_sizes() {
  std::vector<std::int64_t> counts;
  const char* text = std::getenv("TESSARON_BENCH_CHAIN_EVENTS");
  std::string list = text ? text : "10000 100000 1000000";
  // strtoll skips blanks before a number but stops at a comma, so commas become blanks first.
  for (char& ch : list) {
    if (ch == ',') ch = ' ';
  }
  char* at = list.data();
  for (;;) {
    char* end = nullptr;
    const long long count = std::strtoll(at, &end, 10);
    // No digits were read: the end of the list, or something that is not a number. Without this
    // the loop would stay at the same place for ever.
    if (end == at) break;
    // One event comes from the create and grow_log must add at least one more, so sizes below 2
    // are left out.
    if (count > 1) counts.push_back(count);
    at = end;
  }
  if (counts.empty()) throw std::runtime_error("TESSARON_BENCH_CHAIN_EVENTS names no event count");
  return counts;
}

// The verification's own statement stepped through the C API, each event's payload read and its hash taken
// as the verification takes it, and compared with the stored one.
double bare_verification(Connection& c, const std::string& id, std::int64_t events) {
  // Preparing the statement, the transaction around the read and finalizing are all part of the
  // measured time.
  return seconds([&] {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(c.handle(),
                           "SELECT sequence,outbox_revision,event_type,correlation_id,causation_id,idempotency_key,"
                           "classification,payload_json,previous_hash,event_hash FROM run_outbox_events "
                           "WHERE desktop_request_id=?1 ORDER BY sequence ASC",
                           -1, &s, nullptr) != SQLITE_OK) {
      throw std::runtime_error("prepare failed");
    }
    // One read transaction around the whole pass, so that all rows come from the same state of the
    // database.
    sqlite3_exec(c.handle(), "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_bind_text(s, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
    // The view points into SQLite's own memory and holds only until the next step of the
    // statement; what must outlive the row has to be copied.
    const auto text = [s](int column) {
      return std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(s, column)),
                              static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
    };
    // Empty for the first event, which has no predecessor and is hashed without a previous hash.
    std::optional<std::string> previous;
    std::int64_t rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      // Column 7 is the payload's JSON text; columns 0 to 6 fill the header below, and column 9 is
      // the stored hash. The numbers follow the order of the SELECT, so a change there must be
      // made here too.
      auto payload = tessaron::read_json(text(7));
      if (!payload) throw std::runtime_error("payload");
      const outbox::OutboxEventHeader header{id,      sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1),
                                             text(2), text(3),                    text(4),
                                             text(5), text(6)};
      const std::string hash = must(outbox::outbox_event_hash(header, payload.value(), previous), "hash");
      if (hash != text(9)) throw std::runtime_error("the bare hash differs");
      // A copy, as the view of column 9 ends with the next step, while the hash is needed for the
      // next event.
      previous = std::string(text(9));
      ++rows;
    }
    sqlite3_exec(c.handle(), "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(s);
    // A pass that saw fewer rows would look faster than it is and spoil the ratio.
    if (rows != events) throw std::runtime_error("the bare read missed events");
  });
}

// For each size it builds one run, then in each round times the outbox's verification and the bare
// one directly after each other on the same connection, so that both meet similar conditions.
void verification(bench::BenchWorkspace& w) {
  int missed = 0;
  for (const std::int64_t events : chain_sizes()) {
    const std::string id = "chain-" + std::to_string(events);
    std::vector<std::string> texts;
    // Above this size the texts are not held in memory, and the earlier baseline is neither
    // measured nor printed.
    const bool keep_texts = events <= 100'000;
    w.on_connection([&](Connection& c) {
      create(c, id);
      // One event fewer than the size, as the create has already written the first. The last
      // argument leaves the run's state alone, which the verification needs.
      texts = grow_log(c, id, events - 1, keep_texts, false);
    });
    std::vector<double> ratios, verify_times, bare_times, hash_times;
    for (int round = 0; round < kRounds; ++round) {
      double verify = 0, bare = 0;
      w.on_connection([&](Connection& c) {
        verify = seconds([&] {
          // Two ways to fail: an error makes must throw, and an answer of false means that the
          // chain was read but is not intact.
          if (!must(outbox::verify_run_outbox_chain(c, id, "m1"), "verify")) throw std::runtime_error("not intact");
        });
        bare = bare_verification(c, id, events);
      });
      if (keep_texts) {
        hash_times.push_back(seconds([&] {
          // The sum uses each hash, so that the compiler cannot drop the work as having no effect.
          std::size_t sink = 0;
          for (const std::string& text : texts) sink += tessaron::sha256_reference(text).size();
          if (sink == 0) throw std::runtime_error("no hashes");
        }));
      }
      verify_times.push_back(verify);
      bare_times.push_back(bare);
      // The ratio is taken within a round and its median later, so it can differ from the quotient
      // of the printed medians: 10/5, 12/12 and 14/10 ms give ratios 2.0, 1.0 and 1.4, median 1.4,
      // while the medians 12 and 10 give 1.2.
      ratios.push_back(verify / bare);
    }
    const double ratio = bench::median(ratios);
    // Only the ratio decides whether the goal is met. Linear growth is left to the reader, who can
    // compare the time per 1,000 events between sizes: 250 ms for 100,000 events prints as 2.50.
    if (ratio > 1.3) ++missed;
    const double verify_ms = bench::median(verify_times) * 1e3;
    std::printf("verify_run_outbox_chain of %lld events: %.1f ms (%.2f ms per 1,000), the bare SELECT with the same "
                "hashing %.1f ms, ratio %.2f (goal <= 1.3)",
                static_cast<long long>(events), verify_ms, verify_ms * 1e3 / double(events),
                bench::median(bare_times) * 1e3, ratio);
    if (keep_texts) {
      std::printf("; the earlier baseline, SHA-256 of %zu hash texts alone, %.1f ms", texts.size(),
                  bench::median(hash_times) * 1e3);
    }
    std::printf("\n");
  }
  std::printf("chain verification: %s\n", missed == 0 ? "goal met at every size" : "goal missed");
}

// The median time of one write at a run whose log has `events` events, the run's revision moving on.
double write_at(bench::BenchWorkspace& w, const std::string& id, std::int64_t events, bool as_update) {
  std::vector<double> times;
  w.on_connection([&](Connection& c) {
    create(c, id);
    // grow_log puts the run into reconciliation by itself. A run of one event has no log to grow,
    // so only its state is set, the same as at the deep run.
    if (events > 1) (void)grow_log(c, id, events - 1);
    else bench::run(c, "UPDATE run_outbox SET state = 'reconciliation_required' WHERE desktop_request_id = ?1", id);
    // The revision of the last event: 0 for a run of one event, 99,999 for one of 100,000. Each
    // write moves it on by one, and the loop keeps step; a wrong start would make the first write
    // fail on its expected revision.
    std::int64_t revision = events - 1;
    for (int round = 0; round < 25; ++round, ++revision) {
      const std::string key = id + ":w" + std::to_string(round);
      // Building and reading the request is measured with the write. It is the same work at either
      // depth, so it draws the ratio a little towards 1.
      times.push_back(seconds([&] {
        if (as_update) {
          must(outbox::update_run_outbox(c, outbox::update_run_outbox_from_value(update(id, revision, key)).value()),
               "update");
        } else {
          must(outbox::transition_run_outbox(
                   c, outbox::transition_run_outbox_from_value(transition(id, revision, key)).value()),
               "transition");
        }
      }));
    }
  });
  return bench::median(times);
}

// Each of the four measurements has a run of its own, named for example "update-deep", so that no
// write lengthens the log of another. The rounds of two runs are not paired, so the ratio here is
// that of the medians.
void writes_at_depth(bench::BenchWorkspace& w) {
  for (const bool as_update : {false, true}) {
    const char* what = as_update ? "update" : "transition";
    const double first = write_at(w, std::string(what) + "-first", 1, as_update);
    const double deep = write_at(w, std::string(what) + "-deep", 100'000, as_update);
    std::printf("%s at the 100,000th event %.3f ms, at the first %.3f ms, ratio %.2f\n", what, deep * 1e3,
                first * 1e3, deep / first);
  }
}

void large_create(bench::BenchWorkspace& w) {
  // The 40 bytes taken off leave room for the JSON around the text, which is 30 bytes: the task's
  // compact text has 9,999,990 bytes, just under 10 MB.
  const Json task = {{"taskType", "bench"}, {"text", std::string(10'000'000 - 40, 'x')}};
  std::vector<double> creates, bares, ratios;
  for (int round = 0; round < kRounds; ++round) {
    const std::string id = "large-" + std::to_string(round);
    // Reading the input into its type stays outside both times.
    const auto input = outbox::create_run_outbox_from_value(create_input(id, task)).value();
    double create_time = 0, bare = 0;
    w.on_connection([&](Connection& c) {
      create_time = seconds([&] { must(outbox::create_run_outbox(c, input), "create"); });
      // Making the texts is counted here, so that the ratio shows what the create does beyond
      // writing out the JSON and storing one row.
      bare = seconds([&] {
        const std::string task_text = tessaron::compact_json_text(input.task).value();
        // Context and payload are both empty objects, so this one text is bound for the two
        // columns.
        const std::string empty = tessaron::compact_json_text(input.context).value();
        const std::string revisions = tessaron::compact_json_text(input.input_revisions).value();
        bench::run(c,
                   "INSERT INTO run_outbox(desktop_request_id,matter_id,task_hash,context_hash,payload_hash,"
                   "input_revisions_json,task_json,context_json,payload_json,state) "
                   "VALUES (?1,'m1',?2,?2,?2,?3,?4,?5,?5,'local_created')",
                   id + "-bare", digest('1'), revisions, task_text, empty);
      });
    });
    creates.push_back(create_time);
    bares.push_back(bare);
    ratios.push_back(create_time / bare);
  }
  std::printf("create_run_outbox with a 10 MB task %.1f ms, compact_json_text and one bare INSERT %.1f ms, "
              "ratio %.2f\n",
              bench::median(creates) * 1e3, bench::median(bares) * 1e3, bench::median(ratios));
}

// Steps the bare statement with its text parameters bound to its first row; answers whether there was one.
bool first_bare_row(sqlite3_stmt* s, std::initializer_list<std::string_view> values) {
  // The reset lets a statement be used again in spite of an earlier row. The values are bound
  // without a copy, so they must live as long as the statement reads them, and the row stays
  // current for bare_text until the next step or reset.
  sqlite3_reset(s);
  int i = 0;
  for (std::string_view v : values) sqlite3_bind_text(s, ++i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
  return sqlite3_step(s) == SQLITE_ROW;
}

// Valid only while the statement stands on this row; recovery therefore copies the run's id before
// it binds it elsewhere.
std::string_view bare_text(sqlite3_stmt* s, int column) {
  return {reinterpret_cast<const char*>(sqlite3_column_text(s, column)),
          static_cast<std::size_t>(sqlite3_column_bytes(s, column))};
}

void recovery(bench::BenchWorkspace& w) {
  w.on_connection([&](Connection& c) {
    // Only run 500 has the task type that is looked for, so finding it means looking at the task
    // types of the many others, inside texts of 100 KB each.
    for (int i = 0; i < 1000; ++i) {
      create(c, "recover-" + std::to_string(i),
             Json{{"taskType", i == 500 ? "matter.intelligence.analyze" : "copilot.turn"},
                  {"body", std::string(100'000, 'b')}});
    }
  });
  std::vector<double> recovers, bares, earliers;
  for (int round = 0; round < kRounds; ++round) {
    double recover = 0, bare = 0, earlier = 0;
    w.on_connection([&](Connection& c) {
      recover = seconds([&] {
        const std::string answer = must(outbox::recover_runtime_task(c, "m1", "matter.intelligence.analyze"), "recover");
        // The answer is JSON text, in which "null" stands for no run found; without this check a
        // search that finds nothing could pass as a fast one.
        if (answer == "null") throw std::runtime_error("nothing recovered");
      });
      sqlite3_stmt* statements[3] = {};
      // In the order they are used: the candidate run by task type, its record, and its three
      // private texts.
      const char* texts[3] = {
          "SELECT desktop_request_id FROM run_outbox WHERE matter_id=?1 AND json_extract(task_json,'$.taskType')=?2 "
          "AND state NOT IN ('failed','cancelled','expired','acknowledged') ORDER BY updated_at DESC,rowid DESC "
          "LIMIT 1",
          "SELECT desktop_request_id,matter_id,task_hash,context_hash,payload_hash,input_revisions_json,state,"
          "revision,cloud_run_id,cloud_state,cloud_revision,progress_cursor,staging_reference,staging_hash,"
          "result_reference,result_hash,result_run_id,egress_decision_reference,egress_decision_hash,"
          "authorised_payload_hash,retry_count,next_attempt_at,cancellation_requested,stale,error_reference,"
          "acknowledgement_reference,acknowledgement_hash,negotiation_receipt_json,created_at,updated_at FROM "
          "run_outbox WHERE desktop_request_id=?1 AND matter_id=?2",
          "SELECT task_json,context_json,payload_json FROM run_outbox WHERE desktop_request_id=?1 AND matter_id=?2"};
      // Prepared before the clock starts, so the bare time holds only binding, stepping and
      // parsing.
      for (int i = 0; i < 3; ++i) {
        if (sqlite3_prepare_v2(c.handle(), texts[i], -1, &statements[i], nullptr) != SQLITE_OK) {
          throw std::runtime_error("bare prepare");
        }
      }
      bare = seconds([&] {
        if (!first_bare_row(statements[0], {"m1", "matter.intelligence.analyze"})) throw std::runtime_error("no run");
        const std::string id(bare_text(statements[0], 0));
        // Column 5 is input_revisions_json, the one JSON text of the record that is parsed here.
        if (!first_bare_row(statements[1], {id, "m1"}) || !tessaron::read_json(bare_text(statements[1], 5))) {
          throw std::runtime_error("bare record");
        }
        if (!first_bare_row(statements[2], {id, "m1"})) throw std::runtime_error("bare texts");
        for (int column = 0; column < 3; ++column) {
          if (!tessaron::read_json(bare_text(statements[2], column))) throw std::runtime_error("bare parse");
        }
      });
      for (sqlite3_stmt* s : statements) sqlite3_finalize(s);
      // Here, unlike in the bare time above, preparing the statement is measured too.
      earlier = seconds([&] {
        auto statement = c.prepare("SELECT desktop_request_id FROM run_outbox WHERE matter_id = ?1");
        if (!statement || !statement.value().bind(1, "m1")) throw std::runtime_error("select");
        std::size_t rows = 0;
        while (statement.value().step().value()) ++rows;
        // A lower bound and not an equality, as the benchmarks that main runs before this one
        // leave their runs in the same matter.
        if (rows < 1000) throw std::runtime_error("rows");
      });
    });
    recovers.push_back(recover);
    bares.push_back(bare);
    earliers.push_back(earlier);
  }
  const double recover_ms = bench::median(recovers) * 1e3, bare_ms = bench::median(bares) * 1e3;
  const double earlier_ms = bench::median(earliers) * 1e3;
  std::printf("recover_runtime_task over 1,000 runs of 100 KB tasks %.1f ms; selecting and parsing the same task "
              "columns bare %.1f ms, ratio %.2f; bare SELECT of their ids %.2f ms, ratio %.1f\n",
              recover_ms, bare_ms, recover_ms / bare_ms, earlier_ms, recover_ms / earlier_ms);
}

void purge(bench::BenchWorkspace& w) {
  // Two bytes are left for the quotes: as a JSON string the text has exactly 10,000,000 bytes, and
  // as task, context and payload together 30 MB.
  const std::string ten_mb(10'000'000 - 2, 'p');
  std::vector<double> purges, plains, ratios;
  for (int round = 0; round < kRounds; ++round) {
    double purge_time = 0, plain = 0;
    w.on_connection([&](Connection& c) {
      // Each round needs two new runs of the same content, one for each side, as both the purge
      // and the plain UPDATE empty the run they work on.
      for (const char* kind : {"purge", "plain"}) {
        const std::string id = std::string(kind) + "-" + std::to_string(round);
        Json input = create_input(id, ten_mb);
        input["context"] = ten_mb;
        input["payload"] = ten_mb;
        must(outbox::create_run_outbox(c, outbox::create_run_outbox_from_value(input).value()), "create");
        // Set in the row directly, without an event. The checkpoint that follows asks SQLite to
        // move the write-ahead log into the database file and cut it to nothing, so that the large
        // inserts do not weigh on the measured writes.
        bench::run(c, "UPDATE run_outbox SET state = 'cancelled' WHERE desktop_request_id = ?1", id);
        (void)c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)");
      }
      purge_time = seconds([&] {
        must(outbox::purge_run_outbox_private(c, "purge-" + std::to_string(round), "m1"), "purge");
      });
      plain = seconds([&] {
        // Run on the same connection right after the purge, on the twin run of this round.
        bench::run(c,
                   "UPDATE run_outbox SET task_json='{}',context_json='{}',payload_json='{}',staging_reference=NULL,"
                   "updated_at=datetime('now') WHERE desktop_request_id=?1 AND matter_id='m1'",
                   "plain-" + std::to_string(round));
      });
    });
    purges.push_back(purge_time);
    plains.push_back(plain);
    ratios.push_back(purge_time / plain);
  }
  std::printf("purge_run_outbox_private of a 30 MB run %.1f ms, the same UPDATE without secure delete %.1f ms, "
              "ratio %.2f\n",
              bench::median(purges) * 1e3, bench::median(plains) * 1e3, bench::median(ratios));
}

}  // namespace

// The benchmarks share one workspace and add to it, so their order decides how much the later ones
// find there. An exception ends the program with 1 and skips the rest, while a missed goal is only
// printed and still returns 0.
int main() {
  try {
    bench::BenchWorkspace w;
    // Must come first: all the runs belong to this matter.
    w.on_connection([](Connection& c) { bench::run(c, "INSERT INTO matters (id, name) VALUES ('m1', 'Bench')"); });
    verification(w);
    writes_at_depth(w);
    large_create(w);
    recovery(w);
    purge(w);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "run_outbox_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
