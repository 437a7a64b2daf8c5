// Every refusal of the control point leaves a trace line naming the peer and the reason. The
// trace sink reads its variable once per process, so this suite is a binary of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/trace.h"
#include "tests/control_point/control_point_rig.h"
#include "tests/control_point/scripted_server.h"
#include "tests/support/environment.h"
#include "upnp/content_directory/browse_soap.h"

namespace lumenhall {
namespace {

std::string Description(const std::string& udn) {
  return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
         "<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>"
         "<friendlyName>Traced</friendlyName><UDN>uuid:" +
         udn +
         "</UDN><serviceList><service>"
         "<serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>"
         "<serviceId>urn:upnp-org:serviceId:ContentDirectory</serviceId>"
         "<controlURL>/control</controlURL></service></serviceList></device></root>";
}

TEST(RefusalTrace, NamesThePeerAndTheReason) {
  const std::string path =
      ::testing::TempDir() + "lumenhall-refusals-" +
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  std::remove(path.c_str());
  ASSERT_EQ(testing::SetEnvironment(kTraceVariable, path.c_str()), 0);
  ASSERT_TRUE(TraceEnabled());

  ScriptedServer server;
  server.Script("/missing.xml", Answer(404, "no"));
  server.Script("/desc.xml", Answer(200, Description("t-1")));
  server.Script("/control", Answer(200, "not SOAP"));
  ControlPointRig rig(ControlPointRig::LoopbackOptions());
  rig.Inject("garbage", "127.0.0.7");
  rig.Inject(SearchAnswer("t-0", "http://127.0.0.9/desc.xml"), "127.0.0.8");
  rig.Inject(SearchAnswer("t-2", server.Url("/missing.xml")));
  ASSERT_TRUE(server.WaitForFinished(1));
  rig.Inject(SearchAnswer("t-1", server.Url("/desc.xml")));
  ASSERT_TRUE(rig.WaitForDeviceEvents(1));
  rig.Inject(SearchAnswer("t-1", "http://127.0.0.6/desc.xml"), "127.0.0.6");
  BrowseCall call = rig.BrowseAndWait(rig.Kept(0), "0");
  EXPECT_EQ(call.error, kBrowseMalformedAnswer);
  rig.Stop();

  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  const std::string trace = all.str();
  const std::string port = std::to_string(server.Port());
  for (const std::string& expected : {
           std::string("ssdp: 127.0.0.7: datagram refused: not an SSDP message"),
           std::string("ssdp: 127.0.0.8: LOCATION http://127.0.0.9/desc.xml of t-0 refused: not an "
                       "http URL on the sending host"),
           "description: http://127.0.0.1:" + port +
               "/missing.xml: description of t-2 refused: HTTP error status (HTTP status 404)",
           std::string("ssdp: 127.0.0.6: announcement of t-1 refused: UDN claimed by 127.0.0.1"),
           "browse: http://127.0.0.1:" + port +
               "/control: Browse failed: unreadable answer (error -1, HTTP status 200)",
       }) {
    EXPECT_NE(trace.find(expected), std::string::npos) << expected << "\nin:\n" << trace;
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace lumenhall
