// mount on Linux: the FUSE adapter. It serves the volume as a read-only FUSE file system,
// answering the kernel's requests from the node table (mount_nodes.h) and the readers
// (mount_reader.h) on several threads, so that a listing or a read that waits for a server
// keeps no other request waiting.
//
// Every request that may wait has a deadline: the watchdog answers it with EIO once that has
// passed, and with EINTR as soon as the kernel interrupts it (the reader got a signal), while
// the thread that serves it goes on inside the module until the module's own limits end the
// call; its answer then goes nowhere. So a server that drips or stalls can hold a thread and a
// stream, never the reader, the mount or its unmount.
//
// Threads: the main thread mounts, calls Refresh every kRefreshIntervalMs and shows the
// module's trace lines, and unmounts; StaleFolderNotifier's thread tells the kernel of changed
// folders; the serving threads (ServingThreads) take the kernel's
// requests, more of them while all are busy, up to kMaxServingThreads; the watchdog thread
// answers requests past their deadline. A request's answer is given once (PendingReply::Claim).
#define FUSE_USE_VERSION 34
#include <errno.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/files.h"
#include "host/interrupt.h"
#include "host/mount.h"
#include "host/mount_nodes.h"
#include "host/mount_reader.h"
#include "host/output.h"
#include "lumenhall/channel.h"

namespace lumenhall {
namespace host {

namespace {

static_assert(FUSE_ROOT_ID == kRootNode, "the kernel's root is the node table's");

using Clock = std::chrono::steady_clock;

constexpr int kRefreshIntervalMs = 250;
// How long the kernel may keep names and attributes before it asks again: short,
// so that a folder the module announced as changed shows its new children soon.
constexpr double kCacheSeconds = 1.0;
constexpr int64_t kBlockSize = 64 * 1024;
// A read answers within this, with what it asked for or EIO: room for a server that stalls
// for several seconds and a new stream after it (the module gives up a silent transfer after
// 5 s).
constexpr int kReadDeadlineMs = 20000;
// A request that waits for a listing waits as long as the module may take for it, and this
// much more.
constexpr int kListingMarginMs = 2000;
constexpr size_t kMaxServingThreads = StreamBudget::kMaxStreams + 16;
constexpr size_t kMaxIdleThreads = 4;
// Every time shown: the date of the items is not in what the module tells its host, and a
// time that changes from one mount to the next makes rsync and media indexers read every file
// again. 2000-01-01 00:00:00 UTC.
constexpr time_t kFixedTime = 946684800;
// Where threads stay inside the module at the end: how long the program waits for them
// before it ends without them.
constexpr int kStuckThreadsMs = 2000;

// One request's answer, given once: by the thread that serves it, or by the watchdog when its
// deadline passed or the kernel interrupted it.
class PendingReply {
 public:
  // wake: told when the kernel interrupts the request.
  PendingReply(fuse_req_t request, Clock::time_point deadline, std::condition_variable* wake)
      : request_(request), deadline_(deadline), wake_(wake) {}

  // True once: the caller answers the request (and must, right away).
  bool Claim() {
    if (claimed_.exchange(true)) return false;
    fuse_req_interrupt_func(request_, nullptr, nullptr);  // waits for a running callback
    return true;
  }
  fuse_req_t Request() const { return request_; }
  Clock::time_point Deadline() const { return deadline_; }
  bool Interrupted() const { return interrupted_.load(); }
  // Set once the answer was given by someone else: the server of the request may stop.
  const std::atomic<bool>& Claimed() const { return claimed_; }
  // From libfuse, holding the request's lock: only sets a flag.
  void SetInterrupted() {
    interrupted_ = true;
    wake_->notify_all();
  }

 private:
  const fuse_req_t request_;
  const Clock::time_point deadline_;
  std::condition_variable* const wake_;
  std::atomic<bool> claimed_{false};
  std::atomic<bool> interrupted_{false};
};

// Answers the requests that passed their deadline (EIO) or that the kernel interrupted (EINTR).
class Watchdog {
 public:
  Watchdog() : thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // A request that may wait, watched until Done.
  std::shared_ptr<PendingReply> Watch(fuse_req_t request, Clock::time_point deadline) {
    auto pending = std::make_shared<PendingReply>(request, deadline, &changed_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_.insert(pending);
    }
    // Called at once when the interrupt came already; never while mutex_ is held, since
    // libfuse calls it holding the request's own lock, which Claim takes.
    fuse_req_interrupt_func(request, OnInterrupt, pending.get());
    changed_.notify_all();
    return pending;
  }
  void Done(const std::shared_ptr<PendingReply>& pending) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.erase(pending);
  }
  // At the end: every request still served is answered by no one any more, so that a thread
  // that comes back from the module later touches nothing of the session.
  void ClaimAll() {
    std::set<std::shared_ptr<PendingReply>> all;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      all.swap(pending_);
    }
    for (const auto& pending : all) pending->Claim();
  }

 private:
  static void OnInterrupt(fuse_req_t, void* data) {
    static_cast<PendingReply*>(data)->SetInterrupted();
  }

  // A wake-up that an interrupt sends while this thread looks at the list is caught by the
  // next round, at most kRefreshIntervalMs later.
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      Clock::time_point next = Clock::now() + std::chrono::milliseconds(kRefreshIntervalMs);
      std::vector<std::shared_ptr<PendingReply>> due;
      Clock::time_point now = Clock::now();
      for (auto it = pending_.begin(); it != pending_.end();) {
        if ((*it)->Interrupted() || (*it)->Deadline() <= now) {
          due.push_back(*it);
          it = pending_.erase(it);
        } else {
          next = std::min(next, (*it)->Deadline());
          ++it;
        }
      }
      if (!due.empty()) {
        lock.unlock();
        for (const auto& pending : due) {
          if (pending->Claim()) {
            fuse_reply_err(pending->Request(), pending->Interrupted() ? EINTR : EIO);
          }
        }
        lock.lock();
        continue;
      }
      changed_.wait_until(lock, next);
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::shared_ptr<PendingReply>> pending_;  // guarded by mutex_
  bool stop_ = false;                                // guarded by mutex_
  std::thread thread_;
};

// Tells the kernel to forget what it keeps of stale folders (their listing, their children's
// names), on a thread of its own: forgetting a name takes the folder's lock in the kernel,
// which a lookup or a listing being served may hold, so no thread that serves requests or
// waits for them may make that call itself. Touches no entry of the module.
//
// Threads: Post on the main thread; the queue is guarded by mutex_; Stop joins the thread
// (call it once the session is unmounted, which ends a call that still waits).
class StaleFolderNotifier {
 public:
  explicit StaleFolderNotifier(fuse_session* session)
      : session_(session), thread_([this] { Run(); }) {}
  ~StaleFolderNotifier() { Stop(); }
  StaleFolderNotifier(const StaleFolderNotifier&) = delete;
  StaleFolderNotifier& operator=(const StaleFolderNotifier&) = delete;

  void Post(StaleFolder folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The kernel keeps little; a long queue only repeats what it will be told anyway.
    if (pending_.size() < kMaxPending) pending_.push_back(std::move(folder));
    changed_.notify_all();
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  static constexpr size_t kMaxPending = 1024;

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
      if (stopping_) return;
      StaleFolder folder = std::move(pending_.front());
      pending_.pop_front();
      lock.unlock();
      fuse_lowlevel_notify_inval_inode(session_, folder.folder, 0, 0);
      for (const std::string& name : folder.names) {
        fuse_lowlevel_notify_inval_entry(session_, folder.folder, name.c_str(), name.size());
      }
      lock.lock();
    }
  }

  fuse_session* const session_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<StaleFolder> pending_;  // guarded by mutex_
  bool stopping_ = false;            // guarded by mutex_
  std::thread thread_;
};

// An open folder: the listing as it was when opened, read by the kernel in pieces.
struct FolderHandle {
  std::shared_ptr<const std::vector<ListedChild>> children;
  NodeNumber node;
  NodeNumber parent;
};

// The kernel's requests answered from the volume's nodes and the open files.
class MountedVolume {
 public:
  MountedVolume(Volume& volume, int listingMs)
      : nodes_(volume, kFixedTime), listingMs_(listingMs) {}

  MountNodes& Nodes() { return nodes_; }
  Watchdog& Dog() { return watchdog_; }

  void Lookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
    auto pending = watchdog_.Watch(request, ListingDeadline());
    NodeNumber child = 0;
    NodeInfo info;
    int error = nodes_.Lookup(parent, name, pending->Deadline(), &child, &info);
    if (pending->Claim()) {
      if (error != 0) {
        fuse_reply_err(request, error == ETIMEDOUT ? EIO : error);
      } else {
        fuse_entry_param entry = Entry(child, info);
        fuse_reply_entry(request, &entry);
      }
    } else if (error == 0) {
      nodes_.Forget(child, 1);  // the kernel never heard of it
    }
    watchdog_.Done(pending);
  }

  void Forget(fuse_ino_t ino, uint64_t count) { nodes_.Forget(ino, count); }

  void GetAttributes(fuse_req_t request, fuse_ino_t ino) {
    NodeInfo info;
    if (!nodes_.Info(ino, &info)) return static_cast<void>(fuse_reply_err(request, ENOENT));
    struct stat status = Attributes(ino, info);
    fuse_reply_attr(request, &status, kCacheSeconds);
  }

  void OpenFolder(fuse_req_t request, fuse_ino_t ino, fuse_file_info* info) {
    auto pending = watchdog_.Watch(request, ListingDeadline());
    auto folder = std::make_unique<FolderHandle>();
    folder->node = ino;
    folder->parent = ino;  // ".." of the root is the root
    int error = nodes_.Children(ino, pending->Deadline(), &folder->children);
    if (pending->Claim()) {
      if (error != 0) {
        fuse_reply_err(request, error == ETIMEDOUT ? EIO : error);
      } else {
        info->fh = reinterpret_cast<uint64_t>(folder.release());
        info->cache_readdir = 0;
        if (fuse_reply_open(request, info) != 0) {
          delete reinterpret_cast<FolderHandle*>(info->fh);
        }
      }
    }
    watchdog_.Done(pending);
  }

  void ReadFolder(fuse_req_t request, size_t size, off_t offset, fuse_file_info* info, bool plus) {
    auto* folder = reinterpret_cast<FolderHandle*>(info->fh);
    const std::vector<ListedChild>& children = *folder->children;
    std::unique_ptr<char[]> buffer(new char[size]);
    size_t used = 0;
    // Offsets: 1 and 2 after "." and "..", then 3 + the child's index.
    for (size_t at = static_cast<size_t>(std::max<off_t>(offset, 0)); at < children.size() + 2;
         ++at) {
      const char* name;
      NodeNumber node;
      bool folderEntry;
      if (at < 2) {
        name = at == 0 ? "." : "..";
        node = at == 0 ? folder->node : folder->parent;
        folderEntry = true;
      } else {
        const ListedChild& child = children[at - 2];
        name = child.name.c_str();
        node = child.node;
        folderEntry = child.folder;
      }
      size_t needed;
      if (plus) {
        NodeInfo nodeInfo;
        fuse_entry_param entry{};
        // "." and ".." count no lookup; a child the table dropped since is left out.
        bool known = nodes_.Info(node, &nodeInfo);
        if (at >= 2 && !known) continue;
        entry = Entry(node, nodeInfo);
        if (at < 2) entry.ino = 0;  // no entry for the kernel to keep
        entry.attr.st_mode = folderEntry ? S_IFDIR : S_IFREG;
        if (at >= 2) entry.attr = Attributes(node, nodeInfo);
        needed = fuse_add_direntry_plus(request, buffer.get() + used, size - used, name, &entry,
                                        static_cast<off_t>(at + 1));
        if (needed > size - used) break;
        if (at >= 2 && !nodes_.CountLookup(node)) continue;
      } else {
        struct stat status {};
        status.st_ino = node;
        status.st_mode = folderEntry ? S_IFDIR : S_IFREG;
        needed = fuse_add_direntry(request, buffer.get() + used, size - used, name, &status,
                                   static_cast<off_t>(at + 1));
        if (needed > size - used) break;
      }
      used += needed;
    }
    fuse_reply_buf(request, buffer.get(), used);
  }

  void ReleaseFolder(fuse_req_t request, fuse_file_info* info) {
    delete reinterpret_cast<FolderHandle*>(info->fh);
    fuse_reply_err(request, 0);
  }

  void Open(fuse_req_t request, fuse_ino_t ino, fuse_file_info* info) {
    if ((info->flags & O_ACCMODE) != O_RDONLY || (info->flags & O_TRUNC) != 0) {
      return static_cast<void>(fuse_reply_err(request, EROFS));
    }
    auto pending = watchdog_.Watch(request, ListingDeadline());
    std::unique_ptr<FileSystemEntry, ObjectDeleter> item;
    int error = nodes_.CloneItem(ino, pending->Deadline(), &item);
    NodeInfo node;
    if (error == 0 && !nodes_.Info(ino, &node)) error = ENOENT;
    if (pending->Claim()) {
      if (error != 0) {
        fuse_reply_err(request, error == ETIMEDOUT ? EIO : error);
      } else {
        auto* file = new std::shared_ptr<MountReader>(std::make_shared<MountReader>(
            std::move(item), node.knownSize ? node.size : -1, streams_));
        info->fh = reinterpret_cast<uint64_t>(file);
        // Without a size the kernel cannot know where the content ends: reads go to the
        // stream until it says so.
        info->direct_io = node.knownSize ? 0 : 1;
        if (fuse_reply_open(request, info) != 0) delete file;
      }
    }
    watchdog_.Done(pending);
  }

  void Read(fuse_req_t request, size_t size, off_t offset, fuse_file_info* info) {
    // A copy of the handle: a release while this read waits in the module leaves the file to
    // this thread, which ends it.
    std::shared_ptr<MountReader> file = *reinterpret_cast<std::shared_ptr<MountReader>*>(info->fh);
    auto pending =
        watchdog_.Watch(request, Clock::now() + std::chrono::milliseconds(kReadDeadlineMs));
    // This thread's own buffer: the module writes into it and the answer goes from it, with
    // no zero fill and no copy between; a read still inside the module when its answer went
    // keeps it, as it keeps the thread.
    thread_local std::unique_ptr<uint8_t[]> buffer;
    thread_local size_t capacity = 0;
    if (capacity < size) {
      buffer.reset(new uint8_t[size]);
      capacity = size;
    }
    size_t length = 0;
    int error =
        file->Read(offset, size, buffer.get(), &length, pending->Deadline(), pending->Claimed());
    if (pending->Claim()) {
      if (error != 0) {
        fuse_reply_err(request, EIO);
      } else {
        fuse_reply_buf(request, reinterpret_cast<const char*>(buffer.get()), length);
      }
    }
    watchdog_.Done(pending);
  }

  void Release(fuse_req_t request, fuse_file_info* info) {
    delete reinterpret_cast<std::shared_ptr<MountReader>*>(info->fh);
    fuse_reply_err(request, 0);
  }

 private:
  Clock::time_point ListingDeadline() const {
    return Clock::now() + std::chrono::milliseconds(listingMs_ + kListingMarginMs);
  }

  fuse_entry_param Entry(NodeNumber node, const NodeInfo& info) {
    fuse_entry_param entry{};
    entry.ino = node;
    entry.attr_timeout = kCacheSeconds;
    entry.entry_timeout = kCacheSeconds;
    entry.attr = Attributes(node, info);
    return entry;
  }

  struct stat Attributes(NodeNumber node, const NodeInfo& info) {
    struct stat status {};
    status.st_ino = node;
    // Copies keep these: their owner may change and remove them. Writes stay EROFS.
    status.st_mode = info.folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    status.st_nlink = info.folder ? 2 : 1;
    status.st_uid = getuid();
    status.st_gid = getgid();
    status.st_size = info.size;
    status.st_blksize = kBlockSize;
    status.st_blocks = (info.size + 511) / 512;
    status.st_mtime = status.st_atime = status.st_ctime = nodes_.Time();
    return status;
  }

  StreamBudget streams_;  // before the nodes and files: outlives every reader
  MountNodes nodes_;
  const int listingMs_;
  Watchdog watchdog_;  // last made, first gone: no answer after the rest
};

MountedVolume& Mounted(fuse_req_t request) {
  return *static_cast<MountedVolume*>(fuse_req_userdata(request));
}

void ReadOnly(fuse_req_t request) {
  fuse_reply_err(request, EROFS);
}

fuse_lowlevel_ops Operations() {
  fuse_lowlevel_ops ops{};
  ops.init = [](void*, fuse_conn_info* connection) {
    if (connection->capable & FUSE_CAP_READDIRPLUS) connection->want |= FUSE_CAP_READDIRPLUS;
  };
  ops.lookup = [](fuse_req_t r, fuse_ino_t parent, const char* name) {
    Mounted(r).Lookup(r, parent, name);
  };
  ops.forget = [](fuse_req_t r, fuse_ino_t ino, uint64_t count) {
    Mounted(r).Forget(ino, count);
    fuse_reply_none(r);
  };
  ops.forget_multi = [](fuse_req_t r, size_t count, fuse_forget_data* forgets) {
    for (size_t i = 0; i < count; ++i) Mounted(r).Forget(forgets[i].ino, forgets[i].nlookup);
    fuse_reply_none(r);
  };
  ops.getattr = [](fuse_req_t r, fuse_ino_t ino, fuse_file_info*) {
    Mounted(r).GetAttributes(r, ino);
  };
  ops.opendir = [](fuse_req_t r, fuse_ino_t ino, fuse_file_info* info) {
    Mounted(r).OpenFolder(r, ino, info);
  };
  ops.readdir = [](fuse_req_t r, fuse_ino_t, size_t size, off_t offset, fuse_file_info* info) {
    Mounted(r).ReadFolder(r, size, offset, info, false);
  };
  ops.readdirplus = [](fuse_req_t r, fuse_ino_t, size_t size, off_t offset, fuse_file_info* info) {
    Mounted(r).ReadFolder(r, size, offset, info, true);
  };
  ops.releasedir = [](fuse_req_t r, fuse_ino_t, fuse_file_info* info) {
    Mounted(r).ReleaseFolder(r, info);
  };
  ops.open = [](fuse_req_t r, fuse_ino_t ino, fuse_file_info* info) {
    Mounted(r).Open(r, ino, info);
  };
  ops.read = [](fuse_req_t r, fuse_ino_t, size_t size, off_t offset, fuse_file_info* info) {
    Mounted(r).Read(r, size, offset, info);
  };
  ops.release = [](fuse_req_t r, fuse_ino_t, fuse_file_info* info) { Mounted(r).Release(r, info); };
  // Every operation that would change something: the shares are read-only.
  ops.setattr = [](fuse_req_t r, fuse_ino_t, struct stat*, int, fuse_file_info*) { ReadOnly(r); };
  ops.mknod = [](fuse_req_t r, fuse_ino_t, const char*, mode_t, dev_t) { ReadOnly(r); };
  ops.mkdir = [](fuse_req_t r, fuse_ino_t, const char*, mode_t) { ReadOnly(r); };
  ops.unlink = [](fuse_req_t r, fuse_ino_t, const char*) { ReadOnly(r); };
  ops.rmdir = [](fuse_req_t r, fuse_ino_t, const char*) { ReadOnly(r); };
  ops.symlink = [](fuse_req_t r, const char*, fuse_ino_t, const char*) { ReadOnly(r); };
  ops.rename = [](fuse_req_t r, fuse_ino_t, const char*, fuse_ino_t, const char*, unsigned) {
    ReadOnly(r);
  };
  ops.link = [](fuse_req_t r, fuse_ino_t, fuse_ino_t, const char*) { ReadOnly(r); };
  ops.write = [](fuse_req_t r, fuse_ino_t, const char*, size_t, off_t, fuse_file_info*) {
    ReadOnly(r);
  };
  ops.create = [](fuse_req_t r, fuse_ino_t, const char*, mode_t, fuse_file_info*) { ReadOnly(r); };
  ops.setxattr = [](fuse_req_t r, fuse_ino_t, const char*, const char*, size_t, int) {
    ReadOnly(r);
  };
  ops.removexattr = [](fuse_req_t r, fuse_ino_t, const char*) { ReadOnly(r); };
  ops.fallocate = [](fuse_req_t r, fuse_ino_t, int, off_t, off_t, fuse_file_info*) { ReadOnly(r); };
  return ops;
}

// The threads that take the kernel's requests: one more whenever all are busy, up to
// kMaxServingThreads; one that finds more than kMaxIdleThreads idle ends. The session's
// descriptor is non-blocking, and each thread looks at its stop flag at least every
// kRefreshIntervalMs.
class ServingThreads {
 public:
  explicit ServingThreads(fuse_session* session) : session_(session) {}

  void Start() { Spawn(); }

  // Whether the kernel ended the session (an unmount from outside).
  bool Ended() const { return ended_.load(); }

  // Stops every thread that is not inside a request and joins them all: true. False when
  // some are still inside the module after waitMs: then nothing is joined, and this object,
  // which they use, must outlive the process (which must end without them).
  bool Stop(int waitMs) {
    stop_ = true;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!ended_threads_.wait_for(lock, std::chrono::milliseconds(waitMs),
                                 [this] { return running_ == 0; })) {
      return false;
    }
    for (Worker& worker : workers_) worker.thread.join();
    workers_.clear();
    return true;
  }

 private:
  struct Worker {
    std::thread thread;
    bool finished = false;  // guarded by mutex_
  };

  void Spawn() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Threads that ended are joined as new ones come.
    for (auto worker = workers_.begin(); worker != workers_.end();) {
      if (worker->finished) {
        worker->thread.join();
        worker = workers_.erase(worker);
      } else {
        ++worker;
      }
    }
    if (running_ >= kMaxServingThreads) return;
    ++running_;
    ++idle_;
    workers_.emplace_back();
    Worker* worker = &workers_.back();
    worker->thread = std::thread([this, worker] { Serve(worker); });
  }

  void Serve(Worker* worker) {
    fuse_buf buffer{};
    bool idle = true;  // counted in idle_
    int fd = fuse_session_fd(session_);
    while (!stop_.load() && !fuse_session_exited(session_)) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, kRefreshIntervalMs) <= 0) continue;
      if (stop_.load()) break;
      int received = fuse_session_receive_buf(session_, &buffer);
      if (received == -EAGAIN || received == -EINTR) continue;
      // 0 or -ENODEV: unmounted from outside (fusermount3 -u).
      if (received <= 0) {
        ended_ = true;
        break;
      }
      idle = false;
      if (--idle_ == 0) Spawn();
      fuse_session_process_buf(session_, &buffer);
      if (idle_.load() >= kMaxIdleThreads) break;  // enough others wait for requests
      ++idle_;
      idle = true;
    }
    std::free(buffer.mem);
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle) --idle_;
    worker->finished = true;
    --running_;
    ended_threads_.notify_all();
  }

  fuse_session* const session_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  std::atomic<size_t> idle_{0};
  std::mutex mutex_;
  std::condition_variable ended_threads_;
  size_t running_ = 0;         // guarded by mutex_
  std::list<Worker> workers_;  // guarded by mutex_
};

}  // namespace

std::string MountUnavailable() {
  return "";
}

int RunMount(Volume& volume, const Options& options) {
  const std::string& folder = options.operands[0];
  struct stat target;
  if (stat(folder.c_str(), &target) != 0) return Failure(folder, ErrorText(errno));
  if (!S_ISDIR(target.st_mode)) return Failure(folder, "not a folder; mount needs one");
  int listingMs = options.browseTimeoutMs > 0 ? static_cast<int>(options.browseTimeoutMs)
                                              : static_cast<int>(kBrowseAnswerWaitMs);
  auto mounted = std::make_unique<MountedVolume>(volume, listingMs);
  fuse_lowlevel_ops ops = Operations();
  fuse_args args = FUSE_ARGS_INIT(0, nullptr);
  for (const char* argument : {"lumenhall", "-o", "ro,fsname=lumenhall,subtype=lumenhall"}) {
    fuse_opt_add_arg(&args, argument);
  }
  fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, mounted.get());
  fuse_opt_free_args(&args);
  if (session == nullptr) return Failure(folder, "cannot start the file system");
  int status = kExitSuccess;
  // Ctrl-C, SIGTERM and SIGHUP end the loop below, so that the volume is unmounted before the
  // program ends (an exit from the signal itself would leave a dead mount behind). With our
  // handlers in place, the file system's own leave them be and only ignore SIGPIPE.
  CatchInterrupts();
  bool stuck = false;
  if (fuse_set_signal_handlers(session) != 0) {
    status = Failure(folder, "cannot catch Ctrl-C and SIGTERM");
  } else {
    if (fuse_session_mount(session, folder.c_str()) != 0) {
      status = Failure(folder, "cannot mount (is /dev/fuse there and fusermount3 installed?)");
    } else {
      std::fprintf(stderr,
                   "lumenhall: the network is mounted on %s; Ctrl-C or 'fusermount3 -u %s' "
                   "unmounts\n",
                   folder.c_str(), folder.c_str());
      int fd = fuse_session_fd(session);
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      auto threads = std::make_unique<ServingThreads>(session);
      threads->Start();
      StaleFolderNotifier notifier(session);
      int busyRefreshes = 0;
      while (!threads->Ended() && !fuse_session_exited(session) && !Interrupted()) {
        SleepUnlessInterrupted(kRefreshIntervalMs);
        // Refresh holds the tree alone: it waits for no listing, but one that is put off
        // again and again waits at last. The kernel forgets what it keeps of the folders the
        // module announced as changed, so that a new or removed name shows at the next look,
        // not only once its cache time has run out.
        std::vector<StaleFolder> stale;
        if (mounted->Nodes().Refresh(busyRefreshes < 8, &stale)) {
          busyRefreshes = 0;
        } else {
          ++busyRefreshes;
        }
        for (StaleFolder& folder : stale) notifier.Post(std::move(folder));
        volume.Trace().ShowNewLines();
      }
      // No answer goes out from here on, so that the threads can be let go and the session
      // closed under any that is still inside the module.
      mounted->Dog().ClaimAll();
      stuck = !threads->Stop(kStuckThreadsMs);
      if (stuck) threads.release();  // still used by the threads inside the module
      fuse_session_unmount(session);
      notifier.Stop();  // a call still waiting in the kernel has ended with the unmount
      if (Interrupted()) status = kExitInterrupted;
    }
    fuse_remove_signal_handlers(session);
  }
  if (stuck) {
    // A thread still inside the module holds its entries and streams: neither they nor the
    // module can go. The mount is gone; the process ends without them.
    std::fprintf(stderr, "lumenhall: %s: unmounted; a server still holds a read\n", folder.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
  }
  fuse_session_destroy(session);
  mounted.reset();
  return status;
}

}  // namespace host
}  // namespace lumenhall
