/*
 * Builds the SSDP messages and device descriptions that tests feed to a control point, and serves
 * scripted HTTP answers by path. A test stores answers with Script; the host's thread looks each
 * request's path up in the same map and turns what it finds into a HostAnswer. One mutex guards
 * that map between the two sides, while waiting and request records are left to the host.
 */
#include "tests/control_point/scripted_server.h"

#include <cstdlib>

namespace lumenhall {

// Padding and extra headers keep their defaults; a test that wants them sets them on the returned
// value.
ScriptedAnswer Answer(int status, std::string body, ScriptedAnswer::Mode mode) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.body = std::move(body);
  answer.mode = mode;
  return answer;
}

std::string SearchAnswer(const std::string& udn, const std::string& location, int maxAge) {
  return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=" + std::to_string(maxAge) +
         "\r\nEXT:\r\nLOCATION: " + location +
         "\r\nSERVER: Linux/6 UPnP/1.0 test/1\r\nST: urn:schemas-upnp-org:device:MediaServer:1\r\n"
         "USN: uuid:" +
         udn + "::urn:schemas-upnp-org:device:MediaServer:1\r\n\r\n";
}

// NT and USN name upnp:rootdevice where SearchAnswer names the MediaServer type, so the two
// messages have only the uuid part in common.
std::string ByeBye(const std::string& udn) {
  return "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: upnp:rootdevice\r\n"
         "NTS: ssdp:byebye\r\nUSN: uuid:" +
         udn + "::upnp:rootdevice\r\n\r\n";
}

std::string MediaServerDescription(const std::string& udn, const std::string& name,
                                   const std::string& controlUrl) {
  // The root is a Basic device with a UDN of its own, "root-" before udn, and ConnectionManager
  // precedes ContentDirectory, so a reader must search by type. The arguments are inserted
  // unescaped and must be valid XML text.
  return "<?xml version=\"1.0\"?>\n"
         "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion><major>1</major>"
         "<minor>0</minor></specVersion><device>"
         "<deviceType>urn:schemas-upnp-org:device:Basic:1</deviceType>"
         "<friendlyName>root box</friendlyName><UDN>uuid:root-" +
         udn +
         "</UDN><deviceList><device>"
         "<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>"
         "<friendlyName>" +
         name + "</friendlyName><UDN>uuid:" + udn +
         "</UDN><serviceList><service>"
         "<serviceType>urn:schemas-upnp-org:service:ConnectionManager:1</serviceType>"
         "<serviceId>urn:upnp-org:serviceId:ConnectionManager</serviceId>"
         "<controlURL>/cm/control</controlURL><eventSubURL>/cm/event</eventSubURL>"
         "<SCPDURL>/cm.xml</SCPDURL></service><service>"
         "<serviceType>urn:schemas-upnp-org:service:ContentDirectory:2</serviceType>"
         "<serviceId>urn:upnp-org:serviceId:ContentDirectory</serviceId><controlURL>" +
         controlUrl +
         "</controlURL><eventSubURL>/cds/event</eventSubURL><SCPDURL>/cds.xml</SCPDURL>"
         "</service></serviceList></device></deviceList></device></root>\n";
}

namespace {

// A guard against a hung test, not a measure of speed.
constexpr uint32_t kGuardMs = 20000;

}  // namespace

ScriptedServer::ScriptedServer()
    : host_("127.0.0.1", [this](const ScriptedRequest& request) { return Answer(request); }) {
  // A constructor cannot return a failure, and without a port every later wait would only run out.
  if (!host_.Ready()) abort();
}

void ScriptedServer::Script(const std::string& path, ScriptedAnswer answer) {
  std::lock_guard<std::mutex> guard(mutex_);
  // A second script for the same path replaces the first.
  answers_[path] = std::move(answer);
}

bool ScriptedServer::WaitForFinished(size_t count) const {
  return host_.WaitForFinished(count, kGuardMs);
}

bool ScriptedServer::WaitForRequests(size_t count) const {
  return host_.WaitForRequests(count, kGuardMs);
}

HostAnswer ScriptedServer::Answer(const ScriptedRequest& request) {
  HostAnswer answer;
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = answers_.find(request.path);
  if (found == answers_.end()) {
    answer.status = 404;
    answer.body = "not here";
    return answer;
  }
  const ScriptedAnswer& scripted = found->second;
  // For kStall the fields copied below have no effect, since a silent host sends nothing.
  answer.silent = scripted.mode == ScriptedAnswer::Mode::kStall;
  answer.status = scripted.status;
  answer.body = scripted.body;
  answer.padding = scripted.padding;
  answer.withLength = scripted.mode == ScriptedAnswer::Mode::kNormal;
  answer.headers = scripted.headers;
  return answer;
}

}  // namespace lumenhall
