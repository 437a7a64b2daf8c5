// The control point's table of announced media servers and the rules of who is in it.
//
// An entry is one sender's announcement of one UDN. Until its description is read it is a
// claim; once read (a description from the sender's own host, naming that UDN) it is a device.
// A UDN has at most one device, and then no claims of other senders: the device binds the UDN to
// its sender until it leaves. Before that, any sender may claim the UDN, and the first readable
// claim becomes the device, so a sender whose LOCATION never answers cannot keep a UDN from
// the server that really has it. Only an older claim whose LOCATION answered (an HTTP answer,
// if not a description: a server still starting) makes a readable one wait, and for at most
// a while (ControlPointOptions::readableWaitMs).
//
// Claims and devices are bounded apart, in all and per sender, and every bound makes room
// instead of refusing, by one rule: the entry least worth keeping goes. That is one of the
// sender's own when the sender is at its share, else one of the sender holding the most; among
// those, first claims with no read under way, then the one heard from least recently. A spoofed
// datagram can only make claims (a read needs the sender's host to answer), so it can neither
// use up a real host's share of devices nor keep a readable device out; a host that fills the
// table with readable devices loses its own first. Devices the user named by URL are never
// evicted.
//
// Threads: the control point's loop thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "upnp/control_point/media_server_device.h"
#include "upnp/net/event_loop.h"
#include "upnp/net/http_transfers.h"

namespace lumenhall {

class DeviceTable {
 public:
  using Clock = std::chrono::steady_clock;
  // (UDN as announced, sending address)
  using Key = std::pair<std::string, std::string>;

  struct Entry {
    std::string location;
    uint64_t order = 0;  // when it was added: a claim is older than another by it
    uint64_t heard = 0;  // when it was last announced or read: the stalest makes room first
    TimerId expiry = kNoTimer;
    HttpTransfers::TransferId fetch = 0;  // a read of its description under way
    bool failed = false;                  // the last read failed; read again after retryAfter
    Clock::time_point retryAfter;
    bool answered = false;  // its LOCATION gave an HTTP answer, readable or not
    // Readable, but waiting for an older claim of another sender that answered.
    bool waiting = false;
    Clock::time_point waitingSince;
    bool pinned = false;                  // named by the user: never evicted
    MediaServerDevice* device = nullptr;  // once read; holds the control point's reference
  };

  struct Limits {
    size_t devices;    // entries whose description was read
    size_t claims;     // entries whose description is not read (yet)
    size_t perSender;  // of each kind, from one sender (the user's own servers aside)
  };

  explicit DeviceTable(const Limits& limits) : limits_(limits) {}

  Entry* Find(const Key& key);
  // The device of the UDN, whatever its sender; null when none was read.
  const std::pair<const Key, Entry>* DeviceOf(const std::string& udn) const;
  // Some entry of the UDN from another sender than `sender`, the device first; null when none.
  const std::pair<const Key, Entry>* OtherSender(const std::string& udn,
                                                 const std::string& sender) const;
  // Whether another sender's claim of the UDN, older than `key`'s, has answered: the readable
  // claim `key` then waits a while.
  bool OlderAnsweredClaim(const Key& key) const;
  // The claims of the UDN from other senders than `sender`.
  std::vector<Key> OtherClaims(const std::string& udn, const std::string& sender) const;

  // A new claim, heard now; the caller has made room (EntryToEvict) and set it up.
  Entry& Add(const Key& key);
  void Erase(const Key& key);
  void MarkHeard(Entry& entry) { entry.heard = next_++; }

  // The entry to forget so that one more claim (device false) or device (true) of `sender`
  // fits; false when it fits as it is. When nothing may go (only pinned entries are left),
  // *refused is set. A pinned newcomer is held to the whole table's bound only.
  bool EntryToEvict(const std::string& sender, bool device, bool pinned, Key* victim,
                    bool* refused) const;

  size_t DeviceCount() const;
  size_t ClaimCount() const;
  std::map<Key, Entry>& Entries() { return entries_; }

 private:
  const Limits limits_;
  std::map<Key, Entry> entries_;
  uint64_t next_ = 1;
};

}  // namespace lumenhall
