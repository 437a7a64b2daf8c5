// The FUSE floor: a trivial read-only file system that serves one file of SIZE bytes from
// memory, /floor.bin, mounted on MOUNTPOINT until Ctrl-C, SIGTERM or an unmount. What a read
// through FUSE costs with no network and no stream behind it: the ceiling for the mount.
// The kernel's defaults, as the mount takes them: asynchronous reads, its read-ahead.
//
//   fuse_floor MOUNTPOINT SIZE
#define FUSE_USE_VERSION 34
#include <errno.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr fuse_ino_t kFile = 2;
constexpr char kName[] = "floor.bin";
constexpr size_t kPeriod = 1 << 20;  // the content repeats after this many bytes

off_t size = 0;
std::unique_ptr<char[]> pattern;  // 2 * kPeriod bytes, so that any read of kPeriod is one piece

struct stat Attributes(fuse_ino_t ino) {
  struct stat status {};
  status.st_ino = ino;
  status.st_mode = ino == FUSE_ROOT_ID ? (S_IFDIR | 0755) : (S_IFREG | 0644);
  status.st_nlink = ino == FUSE_ROOT_ID ? 2 : 1;
  status.st_size = ino == FUSE_ROOT_ID ? 0 : size;
  status.st_blksize = 64 * 1024;
  return status;
}

fuse_lowlevel_ops Operations() {
  fuse_lowlevel_ops ops{};
  ops.lookup = [](fuse_req_t request, fuse_ino_t parent, const char* name) {
    if (parent != FUSE_ROOT_ID || std::strcmp(name, kName) != 0) {
      fuse_reply_err(request, ENOENT);
      return;
    }
    fuse_entry_param entry{};
    entry.ino = kFile;
    entry.attr = Attributes(kFile);
    entry.attr_timeout = entry.entry_timeout = 1.0;
    fuse_reply_entry(request, &entry);
  };
  ops.getattr = [](fuse_req_t request, fuse_ino_t ino, fuse_file_info*) {
    struct stat status = Attributes(ino);
    fuse_reply_attr(request, &status, 1.0);
  };
  ops.open = [](fuse_req_t request, fuse_ino_t ino, fuse_file_info* info) {
    if (ino != kFile) return static_cast<void>(fuse_reply_err(request, EISDIR));
    if ((info->flags & O_ACCMODE) != O_RDONLY)
      return static_cast<void>(fuse_reply_err(request, EROFS));
    fuse_reply_open(request, info);
  };
  ops.read = [](fuse_req_t request, fuse_ino_t, size_t count, off_t offset, fuse_file_info*) {
    if (offset >= size) return static_cast<void>(fuse_reply_buf(request, nullptr, 0));
    size_t length = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(count), size - offset));
    length = std::min(length, kPeriod);
    fuse_reply_buf(request, pattern.get() + offset % kPeriod, length);
  };
  return ops;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuse_floor MOUNTPOINT SIZE\n");
    return 2;
  }
  size = static_cast<off_t>(std::strtoll(argv[2], nullptr, 10));
  pattern.reset(new char[2 * kPeriod]);
  for (size_t i = 0; i < 2 * kPeriod; ++i) pattern[i] = static_cast<char>((i % kPeriod) * 131 >> 3);
  fuse_lowlevel_ops ops = Operations();
  fuse_args args = FUSE_ARGS_INIT(0, nullptr);
  for (const char* argument : {"fuse_floor", "-o", "ro,fsname=floor,subtype=floor"}) {
    fuse_opt_add_arg(&args, argument);
  }
  fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, nullptr);
  fuse_opt_free_args(&args);
  if (session == nullptr) return 1;
  int status = 1;
  if (fuse_set_signal_handlers(session) == 0) {
    if (fuse_session_mount(session, argv[1]) == 0) {
      status = fuse_session_loop(session) == 0 ? 0 : 1;
      fuse_session_unmount(session);
    }
    fuse_remove_signal_handlers(session);
  }
  fuse_session_destroy(session);
  return status;
}
