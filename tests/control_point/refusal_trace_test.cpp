// Every refusal of the control point leaves a trace line naming the peer and the reason. The
// trace sink reads its variable once per process, so this suite is a binary of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/trace.h"
#include "tests/control_point/control_point_rig.h"
#include "tests/control_point/scripted_server.h"
#include "tests/support/environment.h"
#include "upnp/content_directory/browse_soap.h"

namespace lumenhall {
namespace {

// Puts udn behind the "uuid:" prefix, while the traces name it without. The control path is
// relative, so "/control" shows up in the browse trace resolved against the server's address.
std::string Description(const std::string& udn, const std::string& control = "/control") {
  return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
         "<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>"
         "<friendlyName>Traced</friendlyName><UDN>uuid:" +
         udn +
         "</UDN><serviceList><service>"
         "<serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>"
         "<serviceId>urn:upnp-org:serviceId:ContentDirectory</serviceId>"
         "<controlURL>" +
         control + "</controlURL></service></serviceList></device></root>";
}

// A Browse answer whose Result has a DOCTYPE.
std::string AnswerWithADoctype() {
  // The DOCTYPE is escaped inside Result, so the SOAP envelope itself parses without one. It shows
  // only once Result is unescaped and read as a document of its own.
  return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<s:Body><u:BrowseResponse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">"
         "<Result>&lt;!DOCTYPE DIDL-Lite [&lt;!ENTITY x \"y\"&gt;]&gt;&lt;DIDL-Lite/&gt;</Result>"
         "</u:BrowseResponse></s:Body></s:Envelope>";
}

std::string ReadAll(const std::string& path) {
  // A file that does not exist yet reads as an empty text, so polling may start before the first
  // line is written.
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Waits, ten seconds at most, for a line the loop traces once a transfer of its own ended.
bool WaitForTrace(const std::string& path, const std::string& text) {
  // The file is read afresh on each of the 1000 rounds, with 10 ms between them.
  for (int i = 0; i < 1000; ++i) {
    if (ReadAll(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(RefusalTrace, NamesThePeerAndTheReason) {
  const std::string path =
      ::testing::TempDir() + "lumenhall-refusals-" +
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  // Lines left in a file of the same name could otherwise satisfy the searches below.
  std::remove(path.c_str());
  // This must come before anything traces: the sink reads the variable once, so a later change
  // would not reach it.
  ASSERT_EQ(testing::SetEnvironment(kTraceVariable, path.c_str()), 0);
  ASSERT_TRUE(TraceEnabled());

  ScriptedServer server;
  server.Script("/missing.xml", Answer(404, "no"));
  server.Script("/desc.xml", Answer(200, Description("t-1")));
  server.Script("/control", Answer(200, "not SOAP"));
  server.Script("/doctype.xml",
                Answer(200, "<!DOCTYPE root [<!ENTITY x \"y\">]>" + Description("t-3")));
  server.Script("/desc-4.xml", Answer(200, Description("t-4", "/control-doctype")));
  server.Script("/control-doctype", Answer(200, AnswerWithADoctype()));
  ControlPointRig rig(ControlPointRig::LoopbackOptions());
  rig.Inject("garbage", "127.0.0.7");
  rig.Inject(SearchAnswer("t-0", "http://127.0.0.9/desc.xml"), "127.0.0.8");
  rig.Inject(SearchAnswer("t-2", server.Url("/missing.xml")));
  // The count covers the server's whole life, so 1 is the transfer of /missing.xml, the only one
  // begun so far.
  ASSERT_TRUE(server.WaitForFinished(1));
  rig.Inject(SearchAnswer("t-1", server.Url("/desc.xml")));
  ASSERT_TRUE(rig.WaitForDeviceEvents(1));
  rig.Inject(SearchAnswer("t-1", "http://127.0.0.6/desc.xml"), "127.0.0.6");
  BrowseCall call = rig.BrowseAndWait(rig.Kept(0), "0");
  // HTTP succeeded with status 200, so the error comes from the body "not SOAP".
  EXPECT_EQ(call.error, kBrowseMalformedAnswer);
  rig.Inject(SearchAnswer("t-3", server.Url("/doctype.xml")));
  rig.Inject(SearchAnswer("t-4", server.Url("/desc-4.xml")));
  ASSERT_TRUE(rig.WaitForDeviceEvents(2));
  // The second event is t-4's, which makes it Kept(1). With t-3 accepted there could be a third
  // device.
  ASSERT_EQ(rig.KeptCount(), 2u) << "t-3's description is refused";
  EXPECT_EQ(rig.BrowseAndWait(rig.Kept(1), "0").error, kBrowseDoctypeRefused);
  // t-4's event says nothing about t-3's transfer, which may end later, so its line is awaited
  // before the rig stops.
  EXPECT_TRUE(WaitForTrace(path, "description of t-3 refused"));
  rig.Stop();

  const std::string trace = ReadAll(path);
  const std::string port = std::to_string(server.Port());
  // Each line is searched for anywhere in the trace, so their order is not checked.
  for (const std::string& expected : {
           std::string("ssdp: 127.0.0.7: datagram refused: not an SSDP message"),
           std::string("ssdp: 127.0.0.8: LOCATION http://127.0.0.9/desc.xml of t-0 refused: not an "
                       "http URL on the sending host"),
           "description: http://127.0.0.1:" + port +
               "/missing.xml: description of t-2 refused: HTTP error status (HTTP status 404)",
           std::string("ssdp: 127.0.0.6: announcement of t-1 refused: UDN claimed by 127.0.0.1"),
           "browse: http://127.0.0.1:" + port +
               "/control: Browse failed: unreadable answer (error -1, HTTP status 200)",
           "description: http://127.0.0.1:" + port +
               "/doctype.xml: description of t-3 refused: a DOCTYPE is refused (HTTP status 200)",
           "browse: http://127.0.0.1:" + port +
               "/control-doctype: Browse failed: a DOCTYPE is refused (error -9, HTTP status 200)",
       }) {
    EXPECT_NE(trace.find(expected), std::string::npos) << expected << "\nin:\n" << trace;
  }
  // Reached only when no ASSERT above has failed, so a failed run can leave its trace file behind.
  std::remove(path.c_str());
}

}  // namespace
}  // namespace lumenhall
