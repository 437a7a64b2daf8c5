// The volume as the host program walks it: the driver and its one volume, the
// folders' children under their written names, and paths resolved to entries.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/module.h"
#include "host/slow_notice.h"
#include "host/trace_file.h"
#include "lumenhall/host.h"

namespace lumenhall {
namespace host {

// Discovery as AwaitDiscovery waits for it. The module searches with MX 1: every server that
// heard the search has answered within a second of it, and its folder follows as soon as its
// description is read.
constexpr int kSearchWindowMs = 1000;
// After the search: no server arriving or leaving for this long ends the wait. It covers an
// answer sent at the end of the window whose description is still being read (a few ms on a
// local network, up to some 100 ms from a busy server), so that late answers are still shown
// in normal cases.
constexpr int kQuietMs = 200;
// How often the server list is looked at meanwhile: short next to an answer's round trip.
constexpr int kDiscoveryPollMs = 5;
// A folder's listing that takes this long says so while it waits (Volume::WatchSlowListings):
// far longer than any server that indexed already takes.
constexpr int kSlowListingMs = 5000;

// One child of a folder. The entry belongs to the folder: it stays valid until
// that folder is enumerated again (which rebuilds its children) or the server
// list changes (Refresh), whichever comes first.
struct Child {
  FileSystemEntry* entry = nullptr;
  std::string name;      // written name, distinct within the folder
  std::string baseName;  // written name without the suffix that makes it distinct
  bool folder = false;
};

// A folder's children, and whether its listing failed or was cut short.
struct Listing {
  std::vector<Child> children;  // what the folder holds (some of it, on a failure)
  // "the server failed: REASON", or for a listing cut short by one of the module's bounds
  // (partial) its reason, "listing cut at N of M after T s" say; empty when neither.
  std::string failure;
  bool partial = false;  // the failure is a cut: the children are what came before it
  // "the server's answers were damaged: R objects repaired, D dropped" when the module mended
  // them (the children are every object that could be read); empty when they were whole.
  std::string warning;
};

// Puts a folder's children (List's, in name order) in the order in which the server listed
// them; those of no place in it (server folders, an older module) stay last, in name order.
void SortInServerOrder(std::vector<Child>* children);

// What a path names: the entry (valid as a Child's is), its written name and
// the path in written form. On failure entry is null and error says why, with
// the path up to the component that failed in failedPath.
struct Resolved {
  FileSystemEntry* entry = nullptr;
  bool folder = false;
  std::string name;  // the last component ("/" for the root)
  std::string path;  // normalised, e.g. "/Server/Music"
  std::string fileName;  // Resolve with withFileName: what get saves it as (child_file_names.h)
  std::string failedPath;
  std::string error;
};

// The driver made by the module, its volume and root folder. Destroys the
// driver (and so the volume) when destroyed; the module must outlive it, and
// the trace file too.
class Volume {
 public:
  // Null when the module makes no driver, volume, root folder or refresh
  // component; the reason in *error.
  static std::unique_ptr<Volume> Open(const Module& module, const TraceFile& trace,
                                      std::string* error);
  // Ends the notices of slow listings, then destroys the driver.
  ~Volume();

  FileSystemEntry* Root() const { return root_; }
  // Applies the servers that arrived and left since the last call.
  void Refresh() { refresh_->Refresh(); }

  // Discovery for a command: polls the server list through the contract (Refresh, then the
  // root's names) every kDiscoveryPollMs until the command has what it needs, at most until
  // upperBoundMs after Open, or until interrupted.
  // - server given (a written name, as a path's first component): as soon as the root holds
  //   a folder of that name.
  // - none given: once the search is over (kSearchWindowMs after Open) and no server arrived
  //   or left for kQuietMs; an empty list counts only when emptyIsAnswer, or else the wait goes
  //   on while the module searches again (a lost datagram) until the bound.
  void AwaitDiscovery(const std::string& server, bool emptyIsAnswer, int upperBoundMs);

  // The folder's children under distinct written names, sorted by name (byte
  // order of UTF-8); the enumeration runs to its end, so the folder is left
  // idle. The host contract cannot tell an empty folder from one whose listing
  // failed, so the failure is what the folder's details say of its listing. path names the
  // folder in the notice of a slow listing (WatchSlowListings) and in nothing else.
  Listing List(FileSystemEntry* folder, const std::string& path = std::string()) const;

  // From now on a folder's listing that takes kSlowListingMs or more says so on standard
  // error while it waits ("PATH: the server is still answering; waiting up to N s; --timeout
  // raises it"), and one that failed once the module's limit of waitMs was over says how to
  // wait longer.
  void WatchSlowListings(int64_t waitMs);

  // The UDN of the server whose folder (a child of the root) this is, and where its
  // description was read, from the folder's details; empty when the module does not say.
  std::string ServerUdn(FileSystemEntry* server) const;
  std::string ServerAddress(FileSystemEntry* server) const;

  // The entry that path names, each folder on the way listed with List. A component names
  // the child of that written name (names.h); where none has it, the child whose file name
  // it is, as get saves it and the mount shows it (child_file_names.h). withFileName: the
  // entry's file name in Resolved::fileName too.
  Resolved Resolve(const std::string& path, bool withFileName = false) const;

  // The module's diagnostics.
  const TraceFile& Trace() const { return trace_; }

 private:
  explicit Volume(const TraceFile& trace) : trace_(trace) {}

  // The written names under the root, sorted, without reading any property of theirs.
  std::vector<std::string> RootNames() const;

  const TraceFile& trace_;
  std::chrono::steady_clock::time_point opened_;  // when the module began to search
  std::unique_ptr<FileSystemDriver, ObjectDeleter> driver_;
  FileSystemEntry* root_ = nullptr;   // owned by the volume
  VolumeRefresh* refresh_ = nullptr;  // a component of the volume
  std::unique_ptr<SlowNotice> slowNotice_;  // null until WatchSlowListings
  int64_t listingWaitMs_ = 0;
  std::string listingWait_;  // listingWaitMs_ as people read it: "120 s"
};

}  // namespace host
}  // namespace lumenhall
