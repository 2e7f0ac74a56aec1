// The list is read in the order the rows are stored in and put in its order here. The engine would join each
// matter to its revision and sort the whole rows, all fourteen columns, in runs the size of its page cache
// that it then merges; past some thousands of matters that sort took about half of the list's time, growing
// faster than the list. An index of the order would spare the sort but read the matters (and their
// revisions) at random, each read of a page that has left the cache decrypting it again. Here both tables
// are read straight through, once each; the revisions are joined by id in a hash table, each item is
// written as it is read, and only the items' sort keys are sorted, before the texts are copied out in order.
#include "repositories/queries/matter_list_items.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/text_room.h"
#include "repositories/queries/record_items.h"

namespace tessaron::repositories {

namespace {

// Every matter revision, the whole table read in its storage order (not by its key's index, whose order
// would make the read of each row's revision a lookup at random).
constexpr const char* kMatterRevisionsSql =
    "SELECT scope_id, revision FROM domain_revisions NOT INDEXED WHERE scope_type = 'matter'";
// Every matter in its storage order; column 1, the revision's place in the matter statements, is NULL.
constexpr const char* kMattersSql =
    "SELECT id, NULL, name, client_id, COALESCE(client_name, ''), COALESCE(court, ''), COALESCE(case_number, ''), "
    "COALESCE(category, ''), status, COALESCE(outcome, 'None'), COALESCE(opposing_counsel, ''), "
    "COALESCE(judge_notes, ''), created_at, updated_at FROM matters NOT INDEXED";
constexpr int kIdColumn = 0;
constexpr int kUpdatedAtColumn = 13;

// The revision of each matter id that has a revision row, in a table of open addressing over the ids read
// (no allocation for each id). A revision that is not an integer is kept as none: it fails the list only if a
// matter is joined to it, as the item's integer member would fail it.
class MatterRevisions {
 public:
  Status<RepositoryError> read(db::Connection& connection) {
    auto lease = connection.cached(kMatterRevisionsSql);
    if (!lease) return fail(repository_persistence_error());
    db::Statement& statement = *lease.value();
    for (;;) {
      auto row = statement.step();
      if (!row) return fail(repository_persistence_error());
      if (!row.value()) break;
      // An id that is not text equals no matter's id (a matter's id that is not text fails its item).
      const std::optional<std::string_view> id = statement.column(0).text();
      if (!id) continue;
      entries_.push_back({ids_.size(), id->size(), statement.column(1).integer()});
      ids_.append(*id);
    }
    std::size_t slots = 16;
    while (slots < 2 * entries_.size()) slots *= 2;
    mask_ = slots - 1;
    slots_.assign(slots, kEmpty);
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
      std::size_t at = std::hash<std::string_view>{}(id_of(i)) & mask_;
      while (slots_[at] != kEmpty) at = (at + 1) & mask_;
      slots_[at] = i;
    }
    return ok_unit();
  }

  // Whether the matter has a revision row, and its revision if it is an integer.
  const std::optional<std::int64_t>* find(std::string_view id) const {
    for (std::size_t at = std::hash<std::string_view>{}(id) & mask_; slots_[at] != kEmpty; at = (at + 1) & mask_) {
      if (id_of(slots_[at]) == id) return &entries_[slots_[at]].revision;
    }
    return nullptr;
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xffffffffu;
  struct Entry {
    std::size_t at, size;  // the id, in ids_
    std::optional<std::int64_t> revision;
  };
  std::string_view id_of(std::uint32_t entry) const {
    return std::string_view(ids_).substr(entries_[entry].at, entries_[entry].size);
  }

  std::string ids_;  // every id, one after another
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // an entry's index, or kEmpty
  std::size_t mask_ = 0;
};

// Where an item and its sort key were written.
struct Written {
  std::string_view updated_at;  // in the keys' text
  std::string_view id;          // in the keys' text
  std::size_t key;  // where updated_at and then the id were written in the keys' text
  std::size_t item;  // the item, in the items' text
  std::size_t item_size;
};

}  // namespace

Status<RepositoryError> write_matter_list_items(db::Connection& connection, std::string_view workspace_id,
                                                std::size_t expected_bytes, JsonSink& out) {
  MatterRevisions revisions;
  if (auto read = revisions.read(connection); !read) return read;
  auto lease = connection.cached(kMattersSql);
  if (!lease) return fail(repository_persistence_error());
  db::Statement& statement = *lease.value();

  std::string items;
  reserve_text_room(items, expected_bytes);
  std::string keys;
  std::vector<Written> written;
  {
    JsonSink sink(items);
    for (;;) {
      auto row = statement.step();
      if (!row) return fail(repository_persistence_error());
      if (!row.value()) break;
      const std::optional<std::string_view> id = statement.column(kIdColumn).text();
      const std::optional<std::int64_t>* revision = id ? revisions.find(*id) : nullptr;
      if (revision == nullptr) continue;  // a matter without its revision row is not listed
      const std::optional<std::string_view> updated_at = statement.column(kUpdatedAtColumn).text();
      // A row whose revision or updated_at is not of its kind fails as its item.
      if (!*revision || !updated_at) return fail(repository_persistence_error());
      // The views are the row's until the keys' text is whole, and only their sizes are read till then.
      Written entry{*updated_at, *id, keys.size(), static_cast<std::size_t>(sink.bytes_written()), 0};
      keys.append(*updated_at);
      keys.append(*id);
      if (auto item = write_item(statement, items::kListedMatter, workspace_id, **revision, sink); !item) return item;
      entry.item_size = static_cast<std::size_t>(sink.bytes_written()) - entry.item;
      written.push_back(entry);
    }
    sink.finish();
  }
  for (Written& w : written) {
    w.updated_at = std::string_view(keys).substr(w.key, w.updated_at.size());
    w.id = std::string_view(keys).substr(w.key + w.updated_at.size(), w.id.size());
  }
  std::sort(written.begin(), written.end(), [](const Written& a, const Written& b) {
    const int order = a.updated_at.compare(b.updated_at);
    if (order != 0) return order > 0;  // the most recent first
    return a.id < b.id;
  });

  out.put('[');
  const std::string_view item_text(items);
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (i != 0) out.put(',');
    out.append(item_text.substr(written[i].item, written[i].item_size));
  }
  out.put(']');
  return ok_unit();
}

}  // namespace tessaron::repositories
