// mount on Linux: the FUSE adapter. It serves the volume as a read-only FUSE file system,
// answering the kernel's requests from the node table (mount_nodes.h) and the reader
// (mount_reader.h). One thread serves every request and calls Refresh between them, so the
// module's entries are only ever touched by that thread, as by every other command; each
// module call ends within the module's own time limits, so no request waits without end.
#define FUSE_USE_VERSION 34
#include <errno.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/interrupt.h"
#include "host/mount.h"
#include "host/mount_nodes.h"
#include "host/mount_reader.h"
#include "host/output.h"

namespace lumenhall {
namespace host {

namespace {

static_assert(FUSE_ROOT_ID == kRootNode, "the kernel's root is the node table's");

constexpr int kRefreshIntervalMs = 250;
// How long the kernel may keep names and attributes before it asks again: short,
// so that a folder the module announced as changed shows its new children soon.
constexpr double kCacheSeconds = 1.0;
constexpr int64_t kBlockSize = 64 * 1024;

struct DirectoryEntry {
  std::string name;
  fuse_ino_t ino;
  mode_t mode;
};

// An open folder's entries, as the kernel reads them in pieces.
using FolderListing = std::vector<DirectoryEntry>;

// Tells the kernel to forget what it keeps of stale folders (their listing, their children's
// names), on a thread of its own: forgetting a name takes the folder's lock in the kernel,
// which a lookup or a listing waiting for the serving thread may hold, so the serving thread
// must never make that call itself. Touches no entry of the module.
//
// Threads: Post on the serving thread; the queue is guarded by mutex_; Stop joins the thread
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

// The kernel's requests answered from the volume's nodes, and the open files and folder
// listings.
class MountedVolume {
 public:
  explicit MountedVolume(Volume& volume) : volume_(volume), nodes_(volume) {}

  // Who tells the kernel of stale folders, once the file system is mounted; null before.
  void SetNotifier(StaleFolderNotifier* notifier) { notifier_ = notifier; }

  // After Refresh: folders the module announced as changed are listed again
  // when next asked for, and the kernel forgets what it keeps of them, so that
  // a new or removed name shows at the next look, not only once its cache
  // time has run out.
  void Refresh() {
    for (StaleFolder& stale : nodes_.Refresh()) {
      if (notifier_ != nullptr) notifier_->Post(std::move(stale));
    }
  }

  void Lookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
    int error = nodes_.EnsureListed(parent);
    if (error != 0) return static_cast<void>(fuse_reply_err(request, error));
    for (fuse_ino_t child : nodes_.At(parent).children) {
      if (nodes_.At(child).name == name) {
        fuse_entry_param entry{};
        entry.ino = child;
        entry.attr_timeout = kCacheSeconds;
        entry.entry_timeout = kCacheSeconds;
        Attributes(child, &entry.attr);
        fuse_reply_entry(request, &entry);
        return;
      }
    }
    fuse_reply_err(request, ENOENT);
  }

  void GetAttributes(fuse_req_t request, fuse_ino_t ino) {
    if (!nodes_.Known(ino)) return static_cast<void>(fuse_reply_err(request, ENOENT));
    struct stat status;
    Attributes(ino, &status);
    fuse_reply_attr(request, &status, kCacheSeconds);
  }

  void OpenFolder(fuse_req_t request, fuse_ino_t ino, fuse_file_info* info) {
    int error = nodes_.EnsureListed(ino);
    if (error != 0) return static_cast<void>(fuse_reply_err(request, error));
    const MountNode& node = nodes_.At(ino);
    auto owned = std::make_unique<FolderListing>();
    FolderListing* listing = owned.get();
    listing->push_back({".", ino, S_IFDIR});
    listing->push_back({"..", node.parent == 0 ? ino : node.parent, S_IFDIR});
    for (fuse_ino_t child : node.children) {
      listing->push_back({nodes_.At(child).name, child,
                          static_cast<mode_t>(nodes_.At(child).folder ? S_IFDIR : S_IFREG)});
    }
    listings_.emplace(listing, std::move(owned));
    info->fh = reinterpret_cast<uint64_t>(listing);
    fuse_reply_open(request, info);
  }

  void ReadFolder(fuse_req_t request, size_t size, off_t offset, fuse_file_info* info) {
    auto* listing = reinterpret_cast<FolderListing*>(info->fh);
    std::vector<char> buffer(size);
    size_t used = 0;
    for (size_t i = static_cast<size_t>(std::max<off_t>(offset, 0)); i < listing->size(); ++i) {
      struct stat status {};
      status.st_ino = (*listing)[i].ino;
      status.st_mode = (*listing)[i].mode;
      size_t needed =
          fuse_add_direntry(request, buffer.data() + used, size - used, (*listing)[i].name.c_str(),
                            &status, static_cast<off_t>(i + 1));
      if (needed > size - used) break;
      used += needed;
    }
    fuse_reply_buf(request, buffer.data(), used);
  }

  void ReleaseFolder(fuse_req_t request, fuse_file_info* info) {
    listings_.erase(reinterpret_cast<FolderListing*>(info->fh));
    fuse_reply_err(request, 0);
  }

  void Open(fuse_req_t request, fuse_ino_t ino, fuse_file_info* info) {
    if ((info->flags & O_ACCMODE) != O_RDONLY || (info->flags & O_TRUNC) != 0) {
      return static_cast<void>(fuse_reply_err(request, EROFS));
    }
    int error = nodes_.EnsureValid(ino);
    if (error != 0) return static_cast<void>(fuse_reply_err(request, error));
    const MountNode& node = nodes_.At(ino);
    if (node.folder) return static_cast<void>(fuse_reply_err(request, EISDIR));
    std::unique_ptr<MountReader> file = MountReader::Open(node.entry, volume_.Trace());
    if (file == nullptr) return static_cast<void>(fuse_reply_err(request, EIO));
    MountReader* handle = file.get();
    files_.emplace(handle, std::move(file));
    info->fh = reinterpret_cast<uint64_t>(handle);
    // Without a size the kernel cannot know where the content ends: reads go
    // to the stream until it says so.
    info->direct_io = node.knownSize ? 0 : 1;
    fuse_reply_open(request, info);
  }

  void Read(fuse_req_t request, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info* info) {
    auto* file = reinterpret_cast<MountReader*>(info->fh);
    const MountNode& node = nodes_.At(ino);
    std::vector<uint8_t> bytes;
    int error = file->Read(offset, size, node.knownSize ? node.size : -1, &bytes);
    if (error != 0) return static_cast<void>(fuse_reply_err(request, error));
    fuse_reply_buf(request, bytes.empty() ? nullptr : reinterpret_cast<const char*>(bytes.data()),
                   bytes.size());
  }

  void Release(fuse_req_t request, fuse_file_info* info) {
    files_.erase(reinterpret_cast<MountReader*>(info->fh));
    fuse_reply_err(request, 0);
  }

 private:
  void Attributes(fuse_ino_t ino, struct stat* status) {
    const MountNode& node = nodes_.At(ino);
    *status = {};
    status->st_ino = ino;
    status->st_mode = node.folder ? (S_IFDIR | 0555) : (S_IFREG | 0444);
    status->st_nlink = node.folder ? 2 : 1;
    status->st_uid = getuid();
    status->st_gid = getgid();
    status->st_size = node.size;
    status->st_blksize = kBlockSize;
    status->st_blocks = (node.size + 511) / 512;
    status->st_mtime = status->st_atime = node.modified;
    status->st_ctime = node.created;
  }

  Volume& volume_;
  StaleFolderNotifier* notifier_ = nullptr;
  // The open folder and file handles, by the address the kernel holds; those still open at
  // the end go after the nodes have let go of the module's folders.
  std::map<FolderListing*, std::unique_ptr<FolderListing>> listings_;
  std::map<MountReader*, std::unique_ptr<MountReader>> files_;
  MountNodes nodes_;
};

MountedVolume& Mounted(fuse_req_t request) {
  return *static_cast<MountedVolume*>(fuse_req_userdata(request));
}

void ReadOnly(fuse_req_t request) {
  fuse_reply_err(request, EROFS);
}

fuse_lowlevel_ops Operations() {
  fuse_lowlevel_ops ops{};
  ops.lookup = [](fuse_req_t r, fuse_ino_t parent, const char* name) {
    Mounted(r).Lookup(r, parent, name);
  };
  ops.getattr = [](fuse_req_t r, fuse_ino_t ino, fuse_file_info*) {
    Mounted(r).GetAttributes(r, ino);
  };
  ops.opendir = [](fuse_req_t r, fuse_ino_t ino, fuse_file_info* info) {
    Mounted(r).OpenFolder(r, ino, info);
  };
  ops.readdir = [](fuse_req_t r, fuse_ino_t, size_t size, off_t offset, fuse_file_info* info) {
    Mounted(r).ReadFolder(r, size, offset, info);
  };
  ops.releasedir = [](fuse_req_t r, fuse_ino_t, fuse_file_info* info) {
    Mounted(r).ReleaseFolder(r, info);
  };
  ops.open = [](fuse_req_t r, fuse_ino_t ino, fuse_file_info* info) {
    Mounted(r).Open(r, ino, info);
  };
  ops.read = [](fuse_req_t r, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info* info) {
    Mounted(r).Read(r, ino, size, offset, info);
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

}  // namespace

std::string MountUnavailable() {
  return "";
}

int RunMount(Volume& volume, const Options& options) {
  const std::string& folder = options.operands[0];
  MountedVolume mounted(volume);
  fuse_lowlevel_ops ops = Operations();
  fuse_args args = FUSE_ARGS_INIT(0, nullptr);
  for (const char* argument : {"lumenhall", "-o", "ro,fsname=lumenhall,subtype=lumenhall"}) {
    fuse_opt_add_arg(&args, argument);
  }
  fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, &mounted);
  fuse_opt_free_args(&args);
  if (session == nullptr) return Failure(folder, "cannot start the file system");
  int status = kExitSuccess;
  // Ctrl-C, SIGTERM and SIGHUP end the loop below, so that the volume is unmounted before the
  // program ends (an exit from the signal itself would leave a dead mount behind). With our
  // handlers in place, the file system's own leave them be and only ignore SIGPIPE.
  CatchInterrupts();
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
      StaleFolderNotifier notifier(session);
      mounted.SetNotifier(&notifier);
      fuse_buf buffer{};
      auto lastRefresh = std::chrono::steady_clock::now();
      while (!fuse_session_exited(session) && !Interrupted()) {
        pollfd ready{fuse_session_fd(session), POLLIN, 0};
        if (poll(&ready, 1, kRefreshIntervalMs) > 0) {
          int received = fuse_session_receive_buf(session, &buffer);
          // 0 or -ENODEV: unmounted from outside (fusermount3 -u).
          if (received <= 0 && received != -EINTR && received != -EAGAIN) break;
          if (received > 0) fuse_session_process_buf(session, &buffer);
        }
        auto now = std::chrono::steady_clock::now();
        if (now - lastRefresh >= std::chrono::milliseconds(kRefreshIntervalMs)) {
          mounted.Refresh();
          lastRefresh = now;
        }
      }
      std::free(buffer.mem);
      mounted.SetNotifier(nullptr);
      fuse_session_unmount(session);
      notifier.Stop();  // a call still waiting in the kernel has ended with the unmount
      if (Interrupted()) status = kExitInterrupted;
    }
    fuse_remove_signal_handlers(session);
  }
  fuse_session_destroy(session);
  return status;
}

}  // namespace host
}  // namespace lumenhall
