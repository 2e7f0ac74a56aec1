#include "commands/files/walk_pipeline.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/files/parallel_metadata.h"
#include "workspace_access/beneath.h"

namespace tessaron {

namespace {

constexpr int kMostOpenListings = 10;
constexpr std::size_t kMostItemsAhead = 8192;  // items listed ahead that the visitor has not reached
constexpr std::size_t kItemsPerPiece = 8;
constexpr std::size_t kItemsWorthHelpers = 16;  // below this, waking helpers costs more than it saves
constexpr std::size_t kListingBufferSize = 64 * 1024;

// One folder's items, in the order the system lists them. The folder stays open until the metadata of
// all its items has been read.
struct Listing {
  std::string folder;
  std::string relative;  // the folder's path below the root ("" for the root)
  std::string name;  // the folder's own
  int depth = 0;  // of the items
  bool failed = false;
  int fd = -1;
  std::atomic<int>* open_listings = nullptr;
  std::vector<WalkItem> items;
  std::vector<char> entered;  // the item is a folder whose own listing follows it in the walk
  std::unique_ptr<std::atomic<bool>[]> ready;
  std::size_t claimed = 0;  // guarded by the queue's mutex
  std::atomic<std::size_t> unread{0};

  ~Listing() {
    if (fd >= 0) close(fd);
  }

  void close_folder() {
    close(fd);
    fd = -1;
    open_listings->fetch_sub(1);
  }

  // Counts items read by someone; the one who reads the last closes the folder.
  void count_read(std::size_t count) {
    if (count > 0 && unread.fetch_sub(count) == count) close_folder();
  }
};

// The listings whose items still wait for their metadata, earliest first.
class MetadataQueue final : public SharedWork {
 public:
  std::atomic<int> open_listings{0};

  void add(std::shared_ptr<Listing> listing) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopped_) waiting_.push_back(std::move(listing));
  }

  // Takes no new piece, and returns once the pieces in progress are done.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
      waiting_.clear();
    }
    while (in_progress_.load() > 0) std::this_thread::yield();
  }

  bool work_once() override {
    std::shared_ptr<Listing> listing;
    std::size_t begin = 0, end = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (waiting_.empty()) return false;
      listing = waiting_.front();
      begin = listing->claimed;
      end = std::min(listing->items.size(), begin + kItemsPerPiece);
      listing->claimed = end;
      if (end == listing->items.size()) waiting_.pop_front();
      in_progress_.fetch_add(1);
    }
    for (std::size_t i = begin; i < end; ++i) {
      if (listing->ready[i].load(std::memory_order_relaxed)) continue;
      read_item_metadata(listing->fd, listing->items[i].name.c_str(), listing->items[i]);
      listing->ready[i].store(true, std::memory_order_release);
    }
    listing->count_read(end - begin);
    listing.reset();
    in_progress_.fetch_sub(1);
    return true;
  }

 private:
  std::mutex mutex_;
  std::atomic<int> in_progress_{0};
  bool stopped_ = false;
  std::deque<std::shared_ptr<Listing>> waiting_;
};

class Walk {
 public:
  Walk(int root_fd, const std::string& root, const std::string& name)
      : root_fd_(root_fd),
        queue_(std::make_shared<MetadataQueue>()),
        helpers_(metadata_helpers()),
        buffer_(kListingBufferSize) {
    publish(read_listing(root, "", name, 1));
  }

  ~Walk() {
    queue_->stop();
    if (offered_) helpers_->withdraw(queue_.get());
  }

  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  bool run(const std::function<bool(const WalkItem&)>& visit) {
    const std::shared_ptr<Listing> root = next_listing();
    return root == nullptr || visit_listing(*root, visit);
  }

 private:
  // Reports a listing's items, each followed by the walk of its own listing when it has one.
  bool visit_listing(const Listing& listing, const std::function<bool(const WalkItem&)>& visit) {
    if (listing.failed) {
      WalkItem failed;
      failed.path = listing.folder;
      failed.name = listing.name;
      failed.depth = listing.depth - 1;
      failed.error = true;
      return visit(failed);
    }
    for (std::size_t i = 0; i < listing.items.size(); ++i) {
      while (list_ahead()) {
      }
      wait_until_read(listing, i);
      const WalkItem& item = listing.items[i];
      if (!item.error && !scan_entry_filter(item)) continue;
      if (!visit(item)) return false;
      if (listing.entered[i]) {
        const std::shared_ptr<Listing> inner = next_listing();
        if (inner != nullptr && !visit_listing(*inner, visit)) return false;
      }
    }
    return true;
  }

  void wait_until_read(const Listing& listing, std::size_t i) {
    while (!listing.ready[i].load(std::memory_order_acquire)) {
      if (!queue_->work_once() && !list_ahead()) std::this_thread::yield();
    }
  }

  // The next listing in walk order, listed now if it is not yet; null only if the walk has none left.
  std::shared_ptr<Listing> next_listing() {
    while (listed_.empty()) {
      if (frames_.empty()) return nullptr;
      if (!list_ahead() && !queue_->work_once()) std::this_thread::yield();
    }
    std::shared_ptr<Listing> listing = std::move(listed_.front());
    listed_.pop_front();
    items_ahead_ -= listing->items.size();
    return listing;
  }

  // Lists the next folder that the walk will enter, within the bounds on open folders and items ahead.
  // False when it listed nothing.
  bool list_ahead() {
    if (queue_->open_listings.load() >= kMostOpenListings) return false;
    if (items_ahead_ >= kMostItemsAhead && !listed_.empty()) return false;
    while (!frames_.empty()) {
      Frame& top = frames_.back();
      const Listing& parent = *top.listing;
      while (top.next < parent.items.size() && !parent.entered[top.next]) ++top.next;
      if (top.next == parent.items.size()) {
        frames_.pop_back();
        continue;
      }
      const WalkItem& folder = parent.items[top.next++];
      const std::string relative = parent.relative.empty() ? folder.name : parent.relative + "/" + folder.name;
      publish(read_listing(folder.path, relative, folder.name, folder.depth + 1));
      return true;
    }
    return false;
  }

  std::shared_ptr<Listing> read_listing(const std::string& folder, const std::string& relative,
                                        const std::string& name, int depth) {
    auto listing = std::make_shared<Listing>();
    listing->folder = folder;
    listing->relative = relative;
    listing->name = name;
    listing->depth = depth;
    listing->open_listings = &queue_->open_listings;
    auto opened = open_folder_beneath(root_fd_, relative);
    if (!opened) {
      listing->failed = true;
      return listing;
    }
    const int fd = opened.value().release();
    listing->fd = fd;
    queue_->open_listings.fetch_add(1);

    const std::string_view separator = folder.back() == '/' ? "" : "/";
    std::vector<unsigned char> types;
    for (;;) {
      const ssize_t length = getdents64(fd, buffer_.data(), buffer_.size());
      if (length <= 0) break;
      for (ssize_t offset = 0; offset < length;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer_.data() + offset);
        offset += entry->d_reclen;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        WalkItem& item = listing->items.emplace_back();
        item.name = std::string(name);
        item.path.reserve(folder.size() + separator.size() + name.size());
        item.path.append(folder).append(separator).append(name);
        item.depth = depth;
        types.push_back(entry->d_type);
      }
    }

    const std::size_t count = listing->items.size();
    listing->entered.assign(count, 0);
    listing->ready = std::make_unique<std::atomic<bool>[]>(count);
    listing->unread.store(count);
    // Folders are read here, since whether the walk enters them decides what is listed next.
    std::size_t read_here = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (types[i] != DT_DIR && types[i] != DT_UNKNOWN) continue;
      WalkItem& item = listing->items[i];
      read_item_metadata(fd, item.name.c_str(), item);
      listing->ready[i].store(true, std::memory_order_relaxed);
      ++read_here;
      listing->entered[i] = !item.error && item.is_dir && depth < kWalkDepthLimit && scan_entry_filter(item);
    }
    if (read_here == count) {
      listing->count_read(count);
      if (count == 0) listing->close_folder();
    }
    return listing;
  }

  void publish(std::shared_ptr<Listing> listing) {
    const bool to_read = !listing->failed && listing->fd >= 0;
    if (!listing->failed) frames_.push_back(Frame{listing, 0});
    items_ahead_ += listing->items.size();
    listed_.push_back(listing);
    if (!to_read) return;
    queue_->add(std::move(listing));
    items_listed_ += listed_.back()->items.size();
    if (helpers_ == nullptr) return;
    if (!offered_ && items_listed_ >= kItemsWorthHelpers) {
      offered_ = true;
      helpers_->offer(queue_);
    } else if (offered_) {
      helpers_->wake();
    }
  }

  struct Frame {
    std::shared_ptr<Listing> listing;
    std::size_t next = 0;
  };

  int root_fd_;
  std::shared_ptr<MetadataQueue> queue_;
  MetadataHelpers* helpers_;
  bool offered_ = false;
  std::vector<char> buffer_;
  std::deque<std::shared_ptr<Listing>> listed_;  // listed ahead, in walk order, not yet reached
  std::size_t items_ahead_ = 0;
  std::size_t items_listed_ = 0;
  std::vector<Frame> frames_;  // where the listing ahead stands: the folders whose items it still goes through
};

}  // namespace

bool walk_below(int root_fd, const WalkItem& root, const std::function<bool(const WalkItem&)>& visit) {
  Walk walk(root_fd, root.path, root.name);
  return walk.run(visit);
}

}  // namespace tessaron
