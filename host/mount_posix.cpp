// mount: the volume as a read-only FUSE file system. One thread serves every
// request and calls Refresh between them, so the module's entries are only
// ever touched by that thread, as by every other command; each module call
// ends within the module's own time limits, so no request waits without end.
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
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/mount.h"
#include "host/extension.h"
#include "host/interrupt.h"
#include "host/output.h"
#include "host/properties.h"
#include "host/utf8.h"
#include "platform/ascii.h"

namespace lumenhall {
namespace host {

namespace {

constexpr int kRefreshIntervalMs = 250;
// How long the kernel may keep names and attributes before it asks again: short,
// so that a folder the module announced as changed shows its new children soon.
constexpr double kCacheSeconds = 1.0;
constexpr int64_t kBlockSize = 64 * 1024;

// Notes what an entry's notification source tells. OnNotify may come from
// any thread of the module, so the flags are atomic; the serving thread reads them.
class FolderObserver final : public NotificationObserver {
 public:
  void OnNotify(Notification* notification, FileSystemEntry*) override {
    int32_t type = notification->GetType();
    if (type == kChildrenChanged || type == kNotificationType5) changed_ = true;
    if (type == kSourceDestroyed) gone_ = true;
  }
  bool TakeChanged() { return changed_.exchange(false); }
  bool Gone() const { return gone_; }

 private:
  std::atomic<bool> changed_{false};
  std::atomic<bool> gone_{false};
};

// One file or folder as the kernel knows it, under a number that stays the
// same for its path while mounted. The entry is valid while `valid` holds:
// enumerating the parent again or a change of the server list ends that.
struct Node {
  fuse_ino_t parent = 0;
  std::string name;
  bool folder = true;
  bool valid = false;
  FileSystemEntry* entry = nullptr;
  bool listed = false;               // children hold valid entries
  std::vector<fuse_ino_t> children;  // sorted by name, while listed
  int64_t size = 0;                  // 0 also when the server gave none (knownSize false)
  bool knownSize = false;
  time_t modified = 0;
  time_t created = 0;
  NotificationSourceInterface* source = nullptr;  // attached while listed
  std::unique_ptr<FolderObserver> observer;
};

struct OpenFile {
  std::unique_ptr<ByteStream> stream;
  int64_t position = 0;
};

struct DirectoryEntry {
  std::string name;
  fuse_ino_t ino;
  mode_t mode;
};

// "." and ".." name the folder itself and its parent in every file system.
std::string FileName(const std::string& writtenName) {
  if (writtenName == ".") return "%2E";
  if (writtenName == "..") return "%2E%2E";
  return writtenName;
}

time_t Seconds(FileSystemEntry* entry, int32_t (FileSystemEntry::*get)(EntryTime*),
               time_t fallback) {
  EntryTime record{};
  if ((entry->*get)(&record) != kEntrySuccess) return fallback;
  std::tm broken{};
  broken.tm_year = record.year - 1900;
  broken.tm_mon = record.month - 1;
  broken.tm_mday = record.day;
  broken.tm_hour = record.hour;
  broken.tm_min = record.minute;
  broken.tm_sec = record.second;
  broken.tm_isdst = record.daylight > 0 ? 1 : (record.daylight == 0 ? 0 : -1);
  time_t seconds = std::mktime(&broken);
  return seconds == static_cast<time_t>(-1) ? fallback : seconds;
}

// The volume's folders and items as nodes, and the open files and folder listings.
class MountedVolume {
 public:
  explicit MountedVolume(Volume& volume) : volume_(volume), started_(std::time(nullptr)) {
    Node root;
    root.valid = true;
    root.entry = volume.Root();
    root.modified = root.created = started_;
    nodes_.push_back(std::move(root));
  }

  ~MountedVolume() {
    for (Node& node : nodes_) Detach(node);
    for (OpenFile* file : files_) delete file;
    for (std::vector<DirectoryEntry>* listing : listings_) delete listing;
  }

  // After Refresh: folders the module announced as changed are listed again
  // when next asked for.
  void Refresh() {
    volume_.Refresh();
    volume_.Trace().ShowNewLines();
    for (size_t i = 0; i < nodes_.size(); ++i) {
      Node& node = nodes_[i];
      if (node.observer != nullptr && node.observer->TakeChanged()) Unlist(Ino(i));
    }
  }

  void Lookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
    int error = EnsureListed(parent);
    if (error != 0) return static_cast<void>(fuse_reply_err(request, error));
    for (fuse_ino_t child : At(parent).children) {
      if (At(child).name == name) {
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
    if (!Known(ino)) return static_cast<void>(fuse_reply_err(request, ENOENT));
    struct stat status;
    Attributes(ino, &status);
    fuse_reply_attr(request, &status, kCacheSeconds);
  }

  void OpenFolder(fuse_req_t request, fuse_ino_t ino, fuse_file_info* info) {
    int error = EnsureListed(ino);
    if (error != 0) return static_cast<void>(fuse_reply_err(request, error));
    Node& node = At(ino);
    auto* listing = new std::vector<DirectoryEntry>();
    listing->push_back({".", ino, S_IFDIR});
    listing->push_back({"..", node.parent == 0 ? ino : node.parent, S_IFDIR});
    for (fuse_ino_t child : node.children) {
      listing->push_back(
          {At(child).name, child, static_cast<mode_t>(At(child).folder ? S_IFDIR : S_IFREG)});
    }
    listings_.insert(listing);
    info->fh = reinterpret_cast<uint64_t>(listing);
    fuse_reply_open(request, info);
  }

  void ReadFolder(fuse_req_t request, size_t size, off_t offset, fuse_file_info* info) {
    auto* listing = reinterpret_cast<std::vector<DirectoryEntry>*>(info->fh);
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
    auto* listing = reinterpret_cast<std::vector<DirectoryEntry>*>(info->fh);
    listings_.erase(listing);
    delete listing;
    fuse_reply_err(request, 0);
  }

  void Open(fuse_req_t request, fuse_ino_t ino, fuse_file_info* info) {
    if ((info->flags & O_ACCMODE) != O_RDONLY || (info->flags & O_TRUNC) != 0) {
      return static_cast<void>(fuse_reply_err(request, EROFS));
    }
    int error = EnsureValid(ino);
    if (error != 0) return static_cast<void>(fuse_reply_err(request, error));
    Node& node = At(ino);
    if (node.folder) return static_cast<void>(fuse_reply_err(request, EISDIR));
    ByteStream* stream = nullptr;
    int32_t result = node.entry->OpenStream(&stream);
    volume_.Trace().ShowNewLines();
    if (result != kEntrySuccess || stream == nullptr) {
      delete stream;
      return static_cast<void>(fuse_reply_err(request, EIO));
    }
    auto* file = new OpenFile();
    file->stream.reset(stream);
    files_.insert(file);
    info->fh = reinterpret_cast<uint64_t>(file);
    // Without a size the kernel cannot know where the content ends: reads go
    // to the stream until it says so.
    info->direct_io = node.knownSize ? 0 : 1;
    fuse_reply_open(request, info);
  }

  void Read(fuse_req_t request, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info* info) {
    auto* file = reinterpret_cast<OpenFile*>(info->fh);
    const Node& node = At(ino);
    int64_t count = static_cast<int64_t>(size);
    if (node.knownSize) count = std::min<int64_t>(count, std::max<int64_t>(node.size - offset, 0));
    if (count == 0) return static_cast<void>(fuse_reply_buf(request, nullptr, 0));
    if (file->position != offset) {
      file->position = -1;  // unknown until a seek succeeds
      if (file->stream->Seek(offset, kSeekFromStart) != offset) {
        volume_.Trace().ShowNewLines();
        // Past the end of content of unknown size there is nothing to read.
        bool end = !node.knownSize && file->stream->LastError() == kStreamEndOfData;
        return static_cast<void>(end ? fuse_reply_buf(request, nullptr, 0)
                                     : fuse_reply_err(request, EIO));
      }
      file->position = offset;
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(count));
    int64_t done = 0;
    while (done < count) {
      int64_t got = file->stream->Read(buffer.data() + done, count - done);
      if (got < 0 || got > count - done) {
        volume_.Trace().ShowNewLines();
        file->position = -1;
        return static_cast<void>(fuse_reply_err(request, EIO));
      }
      if (got == 0) break;
      done += got;
    }
    file->position += done;
    // Content that ends before the item's size is a failure, not a shorter file.
    if (node.knownSize && done < count) return static_cast<void>(fuse_reply_err(request, EIO));
    fuse_reply_buf(request, reinterpret_cast<const char*>(buffer.data()),
                   static_cast<size_t>(done));
  }

  void Release(fuse_req_t request, fuse_file_info* info) {
    auto* file = reinterpret_cast<OpenFile*>(info->fh);
    files_.erase(file);
    delete file;
    fuse_reply_err(request, 0);
  }

 private:
  static fuse_ino_t Ino(size_t index) { return static_cast<fuse_ino_t>(index + FUSE_ROOT_ID); }
  bool Known(fuse_ino_t ino) const {
    return ino >= FUSE_ROOT_ID && ino - FUSE_ROOT_ID < nodes_.size();
  }
  Node& At(fuse_ino_t ino) { return nodes_[ino - FUSE_ROOT_ID]; }

  void Attributes(fuse_ino_t ino, struct stat* status) {
    const Node& node = At(ino);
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

  void Detach(Node& node) {
    if (node.source != nullptr && !node.observer->Gone()) node.source->Detach(node.observer.get());
    node.source = nullptr;
    node.observer.reset();
  }

  // Forgets the folder's children and everything below them: their entries
  // are rebuilt when the folder is enumerated again.
  void Unlist(fuse_ino_t ino) {
    Node& node = At(ino);
    Detach(node);
    node.listed = false;
    std::vector<fuse_ino_t> children;
    children.swap(node.children);
    for (fuse_ino_t child : children) {
      Unlist(child);
      At(child).valid = false;
      At(child).entry = nullptr;
    }
  }

  // Makes the node's entry valid again by listing the folders on its path
  // that were forgotten; ENOENT when it is no longer there.
  int EnsureValid(fuse_ino_t ino) {
    if (!Known(ino)) return ENOENT;
    if (At(ino).valid) return 0;
    fuse_ino_t parent = At(ino).parent;
    if (parent == 0) return ENOENT;
    int error = EnsureListed(parent);
    if (error != 0) return error;
    return At(ino).valid ? 0 : ENOENT;
  }

  int EnsureListed(fuse_ino_t ino) {
    int error = EnsureValid(ino);
    if (error != 0) return error;
    if (!At(ino).folder) return ENOTDIR;
    if (At(ino).listed) return 0;
    return List(ino);
  }

  int List(fuse_ino_t ino) {
    Unlist(ino);
    Listing listing = volume_.List(At(ino).entry);
    volume_.Trace().ShowNewLines();
    if (!listing.failure.empty() && listing.children.empty()) return EIO;
    // File names: the written names, items with their extension where that
    // takes no other child's name.
    std::set<std::string> taken;
    for (const Child& child : listing.children) taken.insert(FileName(child.name));
    std::vector<std::pair<std::string, const Child*>> named;
    for (const Child& child : listing.children) {
      std::string name = FileName(child.name);
      if (!child.folder) {
        std::string extended = WithExtension(name, ItemExtension(child.entry));
        if (extended != name && taken.insert(extended).second) name = extended;
      }
      named.emplace_back(name, &child);
    }
    std::sort(named.begin(), named.end());
    std::vector<fuse_ino_t> children;
    for (const auto& [name, child] : named) {
      fuse_ino_t childIno = NodeFor(ino, name);
      Node& node = At(childIno);
      node.folder = child->folder;
      node.entry = child->entry;
      node.valid = true;
      node.modified = Seconds(child->entry, &FileSystemEntry::GetModifiedTime, started_);
      node.created = Seconds(child->entry, &FileSystemEntry::GetCreatedTime, node.modified);
      node.size = 0;
      node.knownSize = false;
      if (!child->folder) {
        uint64_t size = 0;
        if (ParseDecimal(TrimSpace(FirstSetProperty(child->entry, kPropertySize)), INT64_MAX,
                         &size)) {
          node.size = static_cast<int64_t>(size);
        } else {
          node.size = std::max<int64_t>(child->entry->GetContentLength(), 0);
        }
        node.knownSize = node.size > 0;
      }
      children.push_back(childIno);
    }
    Node& folder = At(ino);
    folder.children = std::move(children);
    folder.listed = true;
    // From now on a change the module announces makes the folder listed again.
    auto* source = static_cast<NotificationSourceInterface*>(
        folder.entry->FindComponent(kNotificationSourceId));
    if (source != nullptr) {
      folder.observer = std::make_unique<FolderObserver>();
      const int32_t filter[] = {kChildrenChanged, kNotificationType5, 0};
      if (source->Attach(folder.observer.get(), filter) != 0) {
        folder.source = source;
      } else {
        folder.observer.reset();
      }
    }
    return 0;
  }

  fuse_ino_t NodeFor(fuse_ino_t parent, const std::string& name) {
    auto key = std::make_pair(parent, name);
    auto found = byName_.find(key);
    if (found != byName_.end()) return found->second;
    Node node;
    node.parent = parent;
    node.name = name;
    nodes_.push_back(std::move(node));
    fuse_ino_t ino = Ino(nodes_.size() - 1);
    byName_.emplace(key, ino);
    return ino;
  }

  Volume& volume_;
  time_t started_;
  std::vector<Node> nodes_;  // nodes_[ino - FUSE_ROOT_ID]; kept while mounted
  std::map<std::pair<fuse_ino_t, std::string>, fuse_ino_t> byName_;
  std::set<OpenFile*> files_;                        // open file handles
  std::set<std::vector<DirectoryEntry>*> listings_;  // open folder handles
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
      fuse_session_unmount(session);
      if (Interrupted()) status = kExitInterrupted;
    }
    fuse_remove_signal_handlers(session);
  }
  fuse_session_destroy(session);
  return status;
}

}  // namespace host
}  // namespace lumenhall
