// The media server control point: finds MediaServer devices on the network over SSDP, reads
// their descriptions, reports their arrival and departure to the device sink, and invokes the
// ContentDirectory Browse action, reporting every answer to the result sink.
//
// Every server is untrusted: a LOCATION is fetched only when it is an http URL whose host is
// the address that sent the announcement; a UDN belongs to the address whose description of it
// was read, until it leaves or expires; descriptions and answers are size limited, every
// transfer has time-outs, no redirect is followed, and the device table is bounded, in all and
// per sender, by rules that a few hosts or spoofed datagrams cannot win (device_table.h): a
// server that answers with a readable description always gets in. Every refusal and eviction is
// traced (platform/trace.h).
//
// Servers the user names by their description URL (ControlPointOptions::serverUrls, for
// networks that multicast does not cross) are read at the start and again periodically, shown
// like discovered ones and kept while they answer; one that stops answering leaves after the
// lifetime of an announcement without max-age. Their descriptions obey the same limits; only the
// rule that a LOCATION's host must be its sender does not apply, as the user chose the URL.
//
// Threads: the control point lives on its event loop and is freed with it (RunEventLoop); both
// sinks are called on the loop's thread, with no lock of the stack held. InvokeBrowse may be
// called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lumenhall/channel.h"  // kServersVariable, kMaxServerUrls
#include "upnp/content_directory/content_directory.h"
#include "upnp/control_point/media_server_device.h"
#include "upnp/net/event_loop.h"

namespace lumenhall {

class MediaServerControlPoint;

// Called once per InvokeBrowse: error kBrowseOk with a result that the sink now owns (free it
// with FreeBrowseResult), or a nonzero BrowseError (or a SOAP fault's UPnP error code) with a
// null result. `user` is the value given to InvokeBrowse.
using BrowseResultSink = std::function<void(ContentDirectoryService* service, uintptr_t user,
                                            int32_t error, BrowseResult* result)>;
// Called with arrived 1 once a media server's description has been read, and with 0 once when
// it leaves (byebye, expiry, or a new LOCATION, which is then read as a new arrival). The device
// is valid during the call; keep it with AddDeviceReference. No departure is reported when the
// loop stops.
using DeviceSink = std::function<void(MediaServerDevice* device, int32_t arrived)>;

// Bounds and timing; every one of them can be changed through ControlPointOptions for tests.
constexpr size_t kMaxTrackedDevices = 128;  // devices whose description was read
constexpr size_t kMaxUnreadDevices = 128;   // announced devices whose description is not read
// Devices of one sending address, of each of the two kinds: a host may run a few media servers,
// but no host may fill the table.
constexpr size_t kMaxDevicesPerSender = 16;
// How long a readable device waits for an older announcement of its UDN by another host whose
// LOCATION answered without a readable description (a server still starting) before it takes
// the UDN over. A LOCATION that never answers keeps no one waiting.
constexpr uint32_t kReadableWaitMs = 30000;
// The follow-up search: once the first search's answers are all due (MX, kSsdpSearchMx
// seconds), it goes out again, but only on the interfaces no answer came in on, where the
// search or its answers may have been lost (UDP). An interface with an answer has shown that
// its servers hear us; repeating there would only make them all answer again.
constexpr uint32_t kSearchRepeatMs = 1000;
constexpr uint32_t kSearchIntervalMs = 60000;           // then one search per interval
constexpr uint32_t kMinDeviceLifetimeMs = 10000;        // CACHE-CONTROL max-age clamped to this ...
constexpr uint32_t kMaxDeviceLifetimeMs = 86400000;     // ... and this
constexpr uint32_t kDefaultDeviceLifetimeMs = 1800000;  // an announcement without max-age
constexpr uint32_t kFetchRetryMs = 10000;  // a failed description is read again after this
constexpr uint32_t kConnectTimeoutMs = 5000;
constexpr uint32_t kDescriptionTimeoutMs = 10000;  // the whole description transfer
constexpr uint32_t kBrowseTimeoutMs = 30000;       // the whole Browse transfer
// kMaxServerUrls, the servers the user may name by URL, is declared with their variable.

struct ControlPointOptions {
  // False: no sockets at all; announcements come only through InjectSsdpDatagram.
  bool useNetwork = true;
  uint32_t searchRepeatMs = kSearchRepeatMs;  // the follow-up search after the start
  uint32_t searchIntervalMs = kSearchIntervalMs;
  uint32_t minDeviceLifetimeMs = kMinDeviceLifetimeMs;
  uint32_t maxDeviceLifetimeMs = kMaxDeviceLifetimeMs;
  uint32_t fetchRetryMs = kFetchRetryMs;
  uint32_t connectTimeoutMs = kConnectTimeoutMs;
  uint32_t descriptionTimeoutMs = kDescriptionTimeoutMs;
  uint32_t browseTimeoutMs = kBrowseTimeoutMs;
  size_t maxTrackedDevices = kMaxTrackedDevices;
  size_t maxUnreadDevices = kMaxUnreadDevices;
  size_t maxDevicesPerSender = kMaxDevicesPerSender;
  uint32_t readableWaitMs = kReadableWaitMs;
  // Description URLs of servers to read without an announcement; re-read every
  // searchIntervalMs once read, every fetchRetryMs while they fail.
  std::vector<std::string> serverUrls;
};

// The list of servers by URL that kServersVariable (lumenhall/channel.h) holds: URLs separated
// by spaces or commas, at most kMaxServerUrls of them (the rest traced and dropped).
std::vector<std::string> SplitServerList(std::string_view text);

// Creates the control point on `loop` and starts searching for media servers (search target
// "urn:schemas-upnp-org:device:MediaServer:1"). Call before the run or on the loop's thread.
// The handle belongs to the loop; null for a null loop.
MediaServerControlPoint* CreateMediaServerControlPoint(EventLoop* loop, BrowseResultSink browseSink,
                                                       DeviceSink deviceSink);
MediaServerControlPoint* CreateMediaServerControlPoint(EventLoop* loop, BrowseResultSink browseSink,
                                                       DeviceSink deviceSink,
                                                       const ControlPointOptions& options);

// Sends the Browse action to the service's control URL and returns at once; the result sink is
// called exactly once for it: answer, fault, HTTP failure, time-out, device gone (it left, or
// has no usable control URL), or the loop stopping with the request open. Any thread; the
// caller must hold a reference on the service's device for the duration of the call (the stack
// keeps its own while the request is open). When the loop has already ended, the sink is called
// with kBrowseStopped on the calling thread before this returns. A null service does nothing.
void InvokeBrowse(ContentDirectoryService* service, const BrowseArguments& arguments,
                  uintptr_t user);

// Hands the control point a datagram as if it had arrived from `senderAddress` (dotted IPv4).
// Loop thread only. For tests and tools that have no multicast.
void InjectSsdpDatagram(MediaServerControlPoint* controlPoint, std::string_view datagram,
                        const std::string& senderAddress);

}  // namespace lumenhall
