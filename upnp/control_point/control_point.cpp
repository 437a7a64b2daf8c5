#include "upnp/control_point/control_point.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ascii.h"
#include "platform/socket_api.h"
#include "platform/trace.h"
#include "upnp/content_directory/browse_soap.h"
#include "upnp/control_point/device_table.h"
#include "upnp/description/device_description.h"
#include "upnp/events/content_subscriptions.h"
#include "upnp/net/event_loop_core.h"
#include "upnp/net/http_transfers.h"
#include "upnp/net/url.h"
#include "upnp/ssdp/ssdp_message.h"
#include "upnp/ssdp/ssdp_sockets.h"

namespace lumenhall {

// What a device needs of its control point from any thread: the loop's queue to post into and
// the result sink. `owner` may be used only by tasks running on the loop (they run before the
// control point is freed).
struct ControlPointLink {
  std::shared_ptr<PostQueue> queue;
  BrowseResultSink browseSink;
  MediaServerControlPoint* owner = nullptr;
};

// Threads: everything below belongs to the loop thread; devices cross to other threads only
// through their reference count and their fixed fields.
class MediaServerControlPoint : public LoopAttachment {
 public:
  MediaServerControlPoint(LoopCore* loop, HttpTransfers* http, BrowseResultSink browseSink,
                          DeviceSink deviceSink, const ControlPointOptions& options);
  ~MediaServerControlPoint() override;

  void OnLoopStopping() override { stopping_ = true; }
  void Start();
  void OnDatagram(std::string_view datagram, const std::string& senderAddress);
  // Runs on the loop; owns one reference on the service's device.
  void StartBrowse(ContentDirectoryService* service, const BrowseArguments& arguments,
                   uintptr_t user);

 private:
  using Clock = std::chrono::steady_clock;
  using Key = DeviceTable::Key;  // (UDN, sender)
  using Entry = DeviceTable::Entry;

  struct OpenBrowse {
    ContentDirectoryService* service;
    uintptr_t user;
    HttpTransfers::TransferId transfer = 0;
    std::unique_ptr<BrowseAnswerParser> parser;
    bool parserRefused = false;
  };

  // On every interface, or with unansweredOnly on those that had no answer yet.
  void Search(bool unansweredOnly);
  void OnAlive(const std::string& udn, const std::string& location, int32_t maxAge,
               const std::string& sender);
  // Makes room for one more claim (device false) or device of key's sender, evicting by the
  // table's rule; false when nothing may go.
  bool MakeRoom(const Key& key, bool device, bool pinned);
  void Renew(const Key& key, Entry& entry, int32_t maxAge);
  void FetchFailed(Entry& entry);
  void Fetch(const Key& key, Entry& entry);
  HttpRequest DescriptionRequest(const std::string& url) const;
  void OnDescription(const Key& key, HttpResponse& response);
  // Whether the readable claim waits for an older one that answered (and traces it).
  bool WaitsForOlderClaim(const Key& key, Entry& entry);
  // Reports the departure (if the device had arrived) and forgets the entry.
  void Leave(Key key);  // a copy: the key may live in what the call forgets
  // Binds the UDN to the entry's sender (the other senders' claims of it are forgotten) and
  // reports the arrival of the MediaServer `server` of its description; false when there was no
  // room.
  bool Arrive(const Key& key, const DeviceDescription& server);
  // Servers named by URL: one read of the description, its answer, and the next read.
  struct UserServer {
    std::string url;
    HttpTransfers::TransferId fetch = 0;
    TimerId timer = kNoTimer;
  };
  void ReadUserServer(size_t index);
  void OnUserDescription(size_t index, HttpResponse& response);
  void ScheduleUserRead(size_t index, uint32_t delayMs);
  // The ContentDirectory events of a device that arrived or left (upnp/events), when the loop
  // follows them.
  void StartContentEvents(MediaServerDevice* device);
  void EndContentEvents(const std::string& udn);
  void CompleteBrowse(uint64_t id, HttpResponse& response);
  void FailBrowse(ContentDirectoryService* service, uintptr_t user, int32_t error);
  void FinishBrowse(ContentDirectoryService* service, uintptr_t user, int32_t error,
                    BrowseResult* result);

  LoopCore* loop_;
  HttpTransfers* http_;
  std::shared_ptr<ControlPointLink> link_;
  DeviceSink deviceSink_;
  ControlPointOptions options_;
  std::unique_ptr<SsdpSockets> sockets_;
  std::string search_;
  TimerId searchTimer_ = kNoTimer;
  bool stopping_ = false;
  DeviceTable table_;
  std::vector<UserServer> userServers_;
  uint64_t nextBrowse_ = 1;
  std::map<uint64_t, OpenBrowse> browses_;
};

namespace {

// The sender of the entries of servers named by URL: never a dotted address, so no announcement
// can renew, move or end them.
constexpr char kUserGivenSender[] = "user-given URL";

// The MediaServer of a description read from url into *root, or why there is none (null then).
const char* ReadMediaServer(const HttpResponse& response, const std::string& url,
                            DeviceDescription* root, const DeviceDescription** server) {
  if (response.outcome != kHttpOk) return HttpOutcomeText(response.outcome);
  const XmlStatus status = ParseDeviceDescription(response.body, url, root);
  if (status == XmlStatus::kDoctype) return XmlStatusText(status);
  if (status != XmlStatus::kOk) return "not a readable device description";
  *server = FindDeviceDescription(*root, kMediaServerDeviceType);
  if (*server == nullptr) return "no MediaServer device in it";
  return nullptr;
}

std::string DottedAddress(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

}  // namespace

MediaServerControlPoint::MediaServerControlPoint(LoopCore* loop, HttpTransfers* http,
                                                 BrowseResultSink browseSink, DeviceSink deviceSink,
                                                 const ControlPointOptions& options)
    : loop_(loop),
      http_(http),
      link_(std::make_shared<ControlPointLink>()),
      deviceSink_(std::move(deviceSink)),
      options_(options),
      search_(BuildMediaServerSearch()),
      table_(DeviceTable::Limits{options.maxTrackedDevices, options.maxUnreadDevices,
                                 options.maxDevicesPerSender}) {
  link_->queue = loop->Queue();
  link_->browseSink = std::move(browseSink);
  link_->owner = this;
}

MediaServerControlPoint::~MediaServerControlPoint() {
  stopping_ = true;
  if (searchTimer_ != kNoTimer) loop_->RemoveTimer(searchTimer_);
  sockets_.reset();
  for (UserServer& server : userServers_) {
    if (server.timer != kNoTimer) loop_->RemoveTimer(server.timer);
    if (server.fetch != 0) http_->Cancel(server.fetch);
  }
  userServers_.clear();
  // Open requests end with "stopped"; devices leave without a departure report.
  while (!browses_.empty()) {
    auto first = browses_.begin();
    OpenBrowse browse = std::move(first->second);
    browses_.erase(first);
    http_->Cancel(browse.transfer);
    FailBrowse(browse.service, browse.user, kBrowseStopped);
  }
  for (auto& [key, entry] : table_.Entries()) {
    if (entry.expiry != kNoTimer) loop_->RemoveTimer(entry.expiry);
    if (entry.fetch != 0) http_->Cancel(entry.fetch);
    if (entry.device != nullptr) {
      entry.device->gone_ = true;
      ReleaseDevice(entry.device);
    }
  }
  table_.Entries().clear();
  link_->owner = nullptr;
}

void MediaServerControlPoint::Start() {
  for (const std::string& url : options_.serverUrls) {
    if (userServers_.size() >= kMaxServerUrls) {
      Trace("description", "%s: server URL dropped: more than %u given", url.c_str(),
            kMaxServerUrls);
      continue;
    }
    HttpUrl parsed;
    if (!ParseHttpUrl(url, &parsed)) {
      Trace("description", "%s: server URL refused: not an http URL", url.c_str());
      continue;
    }
    UserServer server;
    server.url = url;
    userServers_.push_back(std::move(server));
  }
  for (size_t i = 0; i < userServers_.size(); ++i) ReadUserServer(i);
  if (!options_.useNetwork) return;
  sockets_ = std::make_unique<SsdpSockets>(
      loop_, [this](std::string_view datagram, const sockaddr_in& sender) {
        OnDatagram(datagram, DottedAddress(sender));
      });
  // The follow-up comes first; from it on, each search schedules the next one interval later.
  searchTimer_ = loop_->AddTimer(options_.searchRepeatMs, [this] {
    searchTimer_ = kNoTimer;
    Search(true);
  });
  Search(false);
}

void MediaServerControlPoint::Search(bool unansweredOnly) {
  if (stopping_ || !sockets_) return;
  sockets_->Search(search_, unansweredOnly);
  if (searchTimer_ == kNoTimer) {
    searchTimer_ = loop_->AddTimer(options_.searchIntervalMs, [this] {
      searchTimer_ = kNoTimer;
      Search(false);
    });
  }
}

void MediaServerControlPoint::OnDatagram(std::string_view datagram, const std::string& sender) {
  if (stopping_) return;
  SsdpMessage message;
  if (!ParseSsdpMessage(datagram, &message)) {
    Trace("ssdp", "%s: datagram refused: not an SSDP message", sender.c_str());
    return;
  }
  if (message.udn.empty()) return;  // not a device's announcement
  bool mediaServer = TypeVersionAtLeast(message.target, kMediaServerDeviceType);
  switch (message.kind) {
    case SsdpKind::kSearchResponse:
    case SsdpKind::kAlive: {
      if (mediaServer) {
        OnAlive(message.udn, message.location, message.maxAge, sender);
        break;
      }
      // The root device's and the services' announcements of a known device renew it too.
      const Key key(message.udn, sender);
      Entry* entry = table_.Find(key);
      if (entry != nullptr && entry->location == message.location) {
        table_.MarkHeard(*entry);
        Renew(key, *entry, message.maxAge);
      }
      break;
    }
    case SsdpKind::kByeBye: {
      // Any byebye of the device's UDN ends it: a leaving server sends one per announcement,
      // the root device's (NT upnp:rootdevice) usually first. A host ends only its own
      // announcement of the UDN.
      const Key key(message.udn, sender);
      if (table_.Find(key) == nullptr) {
        if (const auto* other = table_.OtherSender(message.udn, sender)) {
          Trace("ssdp", "%s: byebye refused: UDN %s belongs to %s", sender.c_str(),
                message.udn.c_str(), other->first.second.c_str());
        }
        break;
      }
      Leave(key);
      break;
    }
    default:
      break;
  }
}

void MediaServerControlPoint::OnAlive(const std::string& udn, const std::string& location,
                                      int32_t maxAge, const std::string& sender) {
  if (location.empty()) {
    Trace("ssdp", "%s: announcement of %s refused: no LOCATION", sender.c_str(), udn.c_str());
    return;
  }
  const auto* device = table_.DeviceOf(udn);
  if (device != nullptr && device->first.second != sender) {
    // A device is renewed, moved or ended only by the host whose description of it was read.
    Trace("ssdp", "%s: announcement of %s refused: UDN claimed by %s", sender.c_str(), udn.c_str(),
          device->first.second.c_str());
    return;
  }
  const Key key(udn, sender);
  Entry* entry = table_.Find(key);
  if (entry != nullptr && entry->location != location) {
    if (entry->device != nullptr) {
      // A new LOCATION: the device has left, and what is there now is read as a new one.
      Leave(key);
      entry = nullptr;
    } else {
      // A claim follows its sender's latest LOCATION.
      if (entry->fetch != 0) http_->Cancel(entry->fetch);
      entry->fetch = 0;
      entry->location = location;
      entry->waiting = false;
      table_.MarkHeard(*entry);
      Renew(key, *entry, maxAge);
      Fetch(key, *entry);
      return;
    }
  }
  if (entry == nullptr) {
    if (!MakeRoom(key, /*device=*/false, /*pinned=*/false)) return;
    entry = &table_.Add(key);
    entry->location = location;
    Renew(key, *entry, maxAge);
    Fetch(key, *entry);
    return;
  }
  table_.MarkHeard(*entry);
  Renew(key, *entry, maxAge);
  if (entry->failed && entry->fetch == 0 && Clock::now() >= entry->retryAfter) Fetch(key, *entry);
}

bool MediaServerControlPoint::MakeRoom(const Key& key, bool device, bool pinned) {
  Key victim;
  bool refused = false;
  if (!table_.EntryToEvict(key.second, device, pinned, &victim, &refused)) {
    if (refused) {
      Trace("ssdp", "%s: %s refused: device table full", key.second.c_str(), key.first.c_str());
    }
    return !refused;
  }
  const Entry* evicted = table_.Find(victim);
  Trace("ssdp", "%s: %s %s forgotten to make room for %s of %s", victim.second.c_str(),
        evicted->device != nullptr ? "device" : "unread device", victim.first.c_str(),
        key.first.c_str(), key.second.c_str());
  Leave(victim);
  return true;
}

void MediaServerControlPoint::Renew(const Key& key, Entry& entry, int32_t maxAge) {
  uint64_t lifetimeMs =
      maxAge < 0 ? kDefaultDeviceLifetimeMs : static_cast<uint64_t>(maxAge) * 1000u;
  if (lifetimeMs < options_.minDeviceLifetimeMs) lifetimeMs = options_.minDeviceLifetimeMs;
  if (lifetimeMs > options_.maxDeviceLifetimeMs) lifetimeMs = options_.maxDeviceLifetimeMs;
  if (entry.expiry != kNoTimer) loop_->RemoveTimer(entry.expiry);
  entry.expiry = loop_->AddTimer(static_cast<uint32_t>(lifetimeMs), [this, key] {
    Entry* found = table_.Find(key);
    if (found == nullptr) return;
    found->expiry = kNoTimer;
    Leave(key);
  });
}

void MediaServerControlPoint::FetchFailed(Entry& entry) {
  entry.failed = true;
  entry.retryAfter = Clock::now() + std::chrono::milliseconds(options_.fetchRetryMs);
}

HttpRequest MediaServerControlPoint::DescriptionRequest(const std::string& url) const {
  HttpRequest request;
  request.url = url;
  request.headers.push_back(std::string("User-Agent: ") + kBrowseUserAgent);
  request.maxBodyBytes = kMaxDescriptionSize;
  request.connectTimeoutMs = options_.connectTimeoutMs;
  request.totalTimeoutMs = options_.descriptionTimeoutMs;
  return request;
}

void MediaServerControlPoint::Fetch(const Key& key, Entry& entry) {
  entry.failed = false;
  // Only from the host that announced it: otherwise any host could make us fetch any URL.
  const std::string& sender = key.second;
  if (!LocationMatchesSender(entry.location, sender)) {
    Trace("ssdp", "%s: LOCATION %s of %s refused: not an http URL on the sending host",
          sender.c_str(), entry.location.c_str(), key.first.c_str());
    FetchFailed(entry);
    return;
  }
  HttpRequest request = DescriptionRequest(entry.location);
  entry.fetch =
      http_->Start(request, [this, key](HttpResponse& response) { OnDescription(key, response); });
  if (entry.fetch == 0) {
    Trace("description", "%s: read of %s not started", entry.location.c_str(), key.first.c_str());
    FetchFailed(entry);
  }
}

void MediaServerControlPoint::OnDescription(const Key& key, HttpResponse& response) {
  Entry* entry = table_.Find(key);
  if (entry == nullptr) return;
  entry->fetch = 0;
  if (stopping_) return;
  // Any HTTP answer shows that the sender's host is there (a spoofed datagram gets none).
  if (response.status != 0) entry->answered = true;
  const std::string& udn = key.first;
  DeviceDescription root;
  const DeviceDescription* server = nullptr;
  const char* refusal = ReadMediaServer(response, entry->location, &root, &server);
  if (refusal == nullptr && !EqualsIgnoreCase(server->UDN, udn)) {
    // The description must describe the device that was announced.
    refusal = "its MediaServer has another UDN";
  }
  if (refusal != nullptr) {
    Trace("description", "%s: description of %s refused: %s (HTTP status %ld)",
          entry->location.c_str(), udn.c_str(), refusal, static_cast<long>(response.status));
    FetchFailed(*entry);
    return;
  }
  if (WaitsForOlderClaim(key, *entry)) return;
  if (!Arrive(key, *server)) FetchFailed(*entry);
}

bool MediaServerControlPoint::WaitsForOlderClaim(const Key& key, Entry& entry) {
  if (!table_.OlderAnsweredClaim(key)) return false;
  const Clock::time_point now = Clock::now();
  if (!entry.waiting) {
    entry.waiting = true;
    entry.waitingSince = now;
  }
  if (now - entry.waitingSince >= std::chrono::milliseconds(options_.readableWaitMs)) {
    return false;
  }
  Trace("description", "%s: %s waits: an older announcement of its UDN by another host answered",
        entry.location.c_str(), key.first.c_str());
  // Read again at its first announcement once the wait is over.
  entry.failed = true;
  entry.retryAfter = entry.waitingSince + std::chrono::milliseconds(options_.readableWaitMs);
  return true;
}

bool MediaServerControlPoint::Arrive(const Key& key, const DeviceDescription& server) {
  for (const Key& rival : table_.OtherClaims(key.first, key.second)) {
    Trace("ssdp", "%s: unread device %s forgotten: its UDN was read from %s", rival.second.c_str(),
          rival.first.c_str(), key.second.c_str());
    Leave(rival);
  }
  Entry* found = table_.Find(key);
  if (found == nullptr || !MakeRoom(key, /*device=*/true, found->pinned)) return false;
  Entry& entry = *table_.Find(key);  // again: making room forgot another entry
  entry.failed = false;
  entry.waiting = false;
  table_.MarkHeard(entry);
  entry.device = new MediaServerDevice(server, entry.location, link_);
  MediaServerDevice* device = entry.device;
  // The one line per arrival that tells servers of one name apart by their UDN and address.
  Trace("server", "arrived %s %s (%s)", device->UDN.c_str(), device->friendlyName.c_str(),
        entry.location.c_str());
  AddDeviceReference(device);  // kept across the call: the sink may make the device leave
  deviceSink_(device, 1);
  if (!device->gone_) StartContentEvents(device);
  ReleaseDevice(device);
  return true;
}

void MediaServerControlPoint::ReadUserServer(size_t index) {
  UserServer& server = userServers_[index];
  server.timer = kNoTimer;
  if (stopping_ || server.fetch != 0) return;
  HttpRequest request = DescriptionRequest(server.url);
  server.fetch = http_->Start(
      request, [this, index](HttpResponse& response) { OnUserDescription(index, response); });
  if (server.fetch == 0) {
    Trace("description", "%s: read of the server not started", server.url.c_str());
    ScheduleUserRead(index, options_.fetchRetryMs);
  }
}

void MediaServerControlPoint::ScheduleUserRead(size_t index, uint32_t delayMs) {
  if (stopping_) return;
  UserServer& server = userServers_[index];
  if (server.timer != kNoTimer) loop_->RemoveTimer(server.timer);
  server.timer = loop_->AddTimer(delayMs, [this, index] { ReadUserServer(index); });
}

void MediaServerControlPoint::OnUserDescription(size_t index, HttpResponse& response) {
  UserServer& server = userServers_[index];
  server.fetch = 0;
  if (stopping_) return;
  const std::string url = server.url;
  DeviceDescription root;
  const DeviceDescription* found = nullptr;
  const char* refusal = ReadMediaServer(response, url, &root, &found);
  if (refusal == nullptr && found->UDN.empty()) {
    refusal = "its MediaServer has no UDN";
  }
  if (refusal != nullptr) {
    // A server that arrived stays until its lifetime ends without an answer.
    Trace("description", "%s: description of the server refused: %s (HTTP status %ld)",
          url.c_str(), refusal, static_cast<long>(response.status));
    ScheduleUserRead(index, options_.fetchRetryMs);
    return;
  }
  ScheduleUserRead(index, options_.searchIntervalMs);
  const Key key(found->UDN, kUserGivenSender);
  const auto* known = table_.DeviceOf(key.first);
  if (known != nullptr) {
    Entry* entry = table_.Find(key);
    if (known->first == key && entry->location == url) {
      table_.MarkHeard(*entry);
      Renew(key, *entry, -1);
    } else {
      Trace("description", "%s: server %s already known from %s", url.c_str(), key.first.c_str(),
            known->second.location.c_str());
    }
    return;
  }
  // Read from where the user pointed: it needs no claim's room, and no one else's claim of the
  // UDN stands against it.
  Entry& entry = table_.Add(key);
  entry.location = url;
  entry.pinned = true;
  Renew(key, entry, -1);
  if (!Arrive(key, *found)) Leave(key);
}

void MediaServerControlPoint::Leave(Key key) {
  Entry* found = table_.Find(key);
  if (found == nullptr) return;
  const Entry entry = *found;
  const std::string& udn = key.first;
  table_.Erase(key);
  if (entry.expiry != kNoTimer) loop_->RemoveTimer(entry.expiry);
  if (entry.fetch != 0) http_->Cancel(entry.fetch);
  MediaServerDevice* device = entry.device;
  if (device == nullptr) return;
  device->gone_ = true;
  Trace("server", "left %s (%s)", udn.c_str(), entry.location.c_str());
  deviceSink_(device, 0);
  EndContentEvents(udn);
  // Requests still open on the device end now; an answer would no longer be wanted.
  std::vector<OpenBrowse> ended;
  for (auto it = browses_.begin(); it != browses_.end();) {
    if (it->second.service->device == device) {
      ended.push_back(std::move(it->second));
      it = browses_.erase(it);
    } else {
      ++it;
    }
  }
  for (OpenBrowse& browse : ended) {
    http_->Cancel(browse.transfer);
    FailBrowse(browse.service, browse.user, kBrowseDeviceGone);
  }
  ReleaseDevice(device);
}

void MediaServerControlPoint::StartContentEvents(MediaServerDevice* device) {
  ContentSubscriptions* subscriptions = ContentSubscriptions::Find(loop_);
  ContentDirectoryService* service = FindService(device, kContentDirectoryServiceType);
  if (subscriptions == nullptr || service == nullptr) return;
  subscriptions->ServerArrived(EventedService{device->UDN, device->location, service->serviceType,
                                              service->eventSubURL, service->controlURL});
}

void MediaServerControlPoint::EndContentEvents(const std::string& udn) {
  if (ContentSubscriptions* subscriptions = ContentSubscriptions::Find(loop_)) {
    subscriptions->ServerLeft(udn);
  }
}

void MediaServerControlPoint::StartBrowse(ContentDirectoryService* service,
                                          const BrowseArguments& arguments, uintptr_t user) {
  if (stopping_) {
    FailBrowse(service, user, kBrowseStopped);
    return;
  }
  if (service->device->gone_ || service->controlURL.empty()) {
    Trace("browse", "%s: Browse of %s refused: device gone or without a usable control URL",
          service->device->location.c_str(), arguments.ObjectID.c_str());
    FailBrowse(service, user, kBrowseDeviceGone);
    return;
  }
  uint64_t id = nextBrowse_++;
  OpenBrowse& browse = browses_[id];
  browse.service = service;
  browse.user = user;
  browse.parser = std::make_unique<BrowseAnswerParser>();
  HttpRequest request;
  request.url = service->controlURL;
  request.post = true;
  request.body = BuildBrowseRequestBody(arguments);
  request.headers.push_back(std::string("User-Agent: ") + kBrowseUserAgent);
  request.headers.push_back(std::string("SOAPACTION: ") + kBrowseSoapAction);
  request.headers.push_back(std::string("Content-Type: ") + kSoapContentType);
  request.maxBodyBytes = kMaxSoapAnswerSize;
  request.connectTimeoutMs = options_.connectTimeoutMs;
  request.totalTimeoutMs = options_.browseTimeoutMs;
  BrowseAnswerParser* parser = browse.parser.get();
  bool* refused = &browse.parserRefused;
  request.bodySink = [parser, refused](const char* data, size_t size) {
    if (parser->Feed(data, size)) return true;
    *refused = true;
    return false;
  };
  browse.transfer =
      http_->Start(request, [this, id](HttpResponse& response) { CompleteBrowse(id, response); });
  if (browse.transfer == 0) {
    browses_.erase(id);
    Trace("browse", "%s: Browse not started", service->controlURL.c_str());
    FailBrowse(service, user, kBrowseConnectFailed);
  }
}

void MediaServerControlPoint::CompleteBrowse(uint64_t id, HttpResponse& response) {
  auto found = browses_.find(id);
  if (found == browses_.end()) return;
  OpenBrowse browse = std::move(found->second);
  browses_.erase(found);
  int32_t error = kBrowseOk;
  std::unique_ptr<BrowseResult> result;
  switch (response.outcome) {
    case kHttpOk:
    case kHttpStatus:
      result = browse.parser->Finish();
      error = result ? result->error : kBrowseMalformedAnswer;
      // An error status without a SOAP fault is an HTTP failure, whatever the body held.
      if (response.outcome == kHttpStatus && !browse.parser->IsFault())
        error = BrowseErrorForHttpStatus(response.status);
      break;
    case kHttpTimedOut:
      error = kBrowseTimedOut;
      break;
    case kHttpTooLarge:
      error = kBrowseAnswerTooLarge;
      break;
    case kHttpStopped:
      error = kBrowseStopped;
      break;
    case kHttpFailed:
      if (browse.parserRefused) {
        result = browse.parser->Finish();
        error = result && result->error != kBrowseOk ? result->error : kBrowseMalformedAnswer;
        // A body refused under an error status is that status's failure, unless it was a fault.
        if (response.status != 0 && response.status != 200 && !browse.parser->IsFault())
          error = BrowseErrorForHttpStatus(response.status);
      } else {
        error = kBrowseConnectFailed;
      }
      break;
  }
  if (error != kBrowseOk) {
    if (error != kBrowseStopped) {
      Trace("browse", "%s: Browse failed: %s (error %d, HTTP status %ld)",
            browse.service->controlURL.c_str(), BrowseFailureText(error).c_str(), static_cast<int>(error),
            static_cast<long>(response.status));
    }
    FailBrowse(browse.service, browse.user, error);
    return;
  }
  result->origin = browse.service->device->location;
  FinishBrowse(browse.service, browse.user, kBrowseOk, result.release());
}

void MediaServerControlPoint::FailBrowse(ContentDirectoryService* service, uintptr_t user,
                                         int32_t error) {
  FinishBrowse(service, user, error, nullptr);
}

void MediaServerControlPoint::FinishBrowse(ContentDirectoryService* service, uintptr_t user,
                                           int32_t error, BrowseResult* result) {
  // The request's own device reference is dropped only after the sink, which may compare the
  // service with its own.
  MediaServerDevice* device = service->device;
  std::shared_ptr<ControlPointLink> link = link_;
  if (link->browseSink) {
    link->browseSink(service, user, error, result);
  } else {
    FreeBrowseResult(result);
  }
  ReleaseDevice(device);
}

MediaServerControlPoint* CreateMediaServerControlPoint(EventLoop* loop, BrowseResultSink browseSink,
                                                       DeviceSink deviceSink) {
  return CreateMediaServerControlPoint(loop, std::move(browseSink), std::move(deviceSink),
                                       ControlPointOptions());
}

MediaServerControlPoint* CreateMediaServerControlPoint(EventLoop* handle,
                                                       BrowseResultSink browseSink,
                                                       DeviceSink deviceSink,
                                                       const ControlPointOptions& options) {
  LoopCore* loop = LoopCoreOf(handle);
  if (loop == nullptr) return nullptr;
  HttpTransfers* http = HttpTransfers::ForLoop(loop);
  if (http == nullptr) return nullptr;
  auto made = std::make_unique<MediaServerControlPoint>(loop, http, std::move(browseSink),
                                                        std::move(deviceSink), options);
  MediaServerControlPoint* controlPoint = made.get();
  loop->Attach(std::move(made));
  controlPoint->Start();
  return controlPoint;
}

void InvokeBrowse(ContentDirectoryService* service, const BrowseArguments& arguments,
                  uintptr_t user) {
  if (service == nullptr || service->device == nullptr) return;
  MediaServerDevice* device = service->device;
  std::shared_ptr<ControlPointLink> link = device->link_;
  if (link == nullptr) return;  // a detached device: no control point, no sink to answer
  AddDeviceReference(device);   // the request's own, dropped after its sink call
  bool posted = link->queue->Post([link, service, arguments, user] {
    if (link->owner != nullptr) {
      link->owner->StartBrowse(service, arguments, user);
      return;
    }
    MediaServerDevice* owned = service->device;
    if (link->browseSink) link->browseSink(service, user, kBrowseStopped, nullptr);
    ReleaseDevice(owned);
  });
  if (!posted) {
    if (link->browseSink) link->browseSink(service, user, kBrowseStopped, nullptr);
    ReleaseDevice(device);
  }
}

std::vector<std::string> SplitServerList(std::string_view text) {
  std::vector<std::string> urls;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(" ,\t", start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) {
      if (urls.size() < kMaxServerUrls) {
        urls.emplace_back(text.substr(start, end - start));
      } else {
        Trace("description", "%.*s: server URL dropped: more than %u given",
              static_cast<int>(end - start), text.data() + start, kMaxServerUrls);
      }
    }
    start = end + 1;
  }
  return urls;
}

void InjectSsdpDatagram(MediaServerControlPoint* controlPoint, std::string_view datagram,
                        const std::string& senderAddress) {
  if (controlPoint != nullptr) controlPoint->OnDatagram(datagram, senderAddress);
}

}  // namespace lumenhall
