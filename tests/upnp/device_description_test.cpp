/*
 * Checks that a UPnP device description is read into a tree of devices and services, and that the
 * wanted device and service can be found in it. Each test hands ParseDeviceDescription the XML
 * text and the location it came from, then looks at the status and the filled root. The location
 * matters twice: relative URLs are resolved against it when there is no usable URLBase, and its
 * host decides which absolute URLs are kept. The find functions return pointers into the parsed
 * tree, so the root has to outlive them. The later tests set what is tolerated against what is
 * refused, including the exact size and depth limits.
 */
#include "upnp/description/device_description.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "upnp/content_directory/content_directory.h"
#include "upnp/ssdp/ssdp_message.h"

namespace lumenhall {
namespace {

constexpr char kLocation[] = "http://192.168.1.5:8200/rootDesc.xml";

// A root media server with relative control URLs and no URLBase, as small servers send it.
constexpr char kRootMediaServer[] = R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0"><specVersion><major>1</major><minor>0</minor>
</specVersion><device>
<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>
<friendlyName> Living room: music </friendlyName><manufacturer>Someone</manufacturer>
<modelName>Windows Media Connect compatible</modelName>
<UDN>uuid:4d696e69-444c-164e-9d41-b827eb54e939</UDN>
<iconList><icon><mimetype>image/png</mimetype><url>/icons/sm.png</url></icon></iconList>
<serviceList>
<service><serviceType>urn:schemas-upnp-org:service:ConnectionManager:1</serviceType>
<serviceId>urn:upnp-org:serviceId:ConnectionManager</serviceId>
<controlURL>/ctl/ConnectionMgr</controlURL><eventSubURL>/evt/ConnectionMgr</eventSubURL>
<SCPDURL>/ConnectionMgr.xml</SCPDURL></service>
<service><serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>
<serviceId>urn:upnp-org:serviceId:ContentDirectory</serviceId>
<controlURL>/ctl/ContentDir</controlURL><eventSubURL>/evt/ContentDir</eventSubURL>
<SCPDURL>ContentDir.xml</SCPDURL></service>
</serviceList></device></root>)";

// A media server embedded below another root device, a URLBase, other prefixes, version 2.
constexpr char kEmbeddedMediaServer[] = R"(<?xml version="1.0" encoding="utf-8"?>
<d:root xmlns:d="urn:schemas-upnp-org:device-1-0" xmlns:dlna="urn:schemas-dlna-org:device-1-0">
<d:URLBase>http://192.168.1.7:49152/</d:URLBase>
<d:device><d:deviceType>urn:schemas-upnp-org:device:Basic:1</d:deviceType>
<d:friendlyName>NAS</d:friendlyName><d:UDN>uuid:root-1</d:UDN>
<d:deviceList><d:device>
<d:deviceType>urn:schemas-upnp-org:device:MediaServer:2</d:deviceType>
<d:friendlyName>NAS media</d:friendlyName><d:UDN>uuid:media-2</d:UDN>
<dlna:X_DLNADOC>DMS-1.50</dlna:X_DLNADOC>
<d:serviceList><d:service>
<d:serviceType>urn:schemas-upnp-org:service:ContentDirectory:2</d:serviceType>
<d:controlURL>upnp/control/cds</d:controlURL>
<d:eventSubURL>https://192.168.1.7/evt</d:eventSubURL>
</d:service></d:serviceList></d:device></d:deviceList></d:device></d:root>)";

TEST(DeviceDescription, ReadsARootMediaServerResolvingAgainstTheLocation) {
  DeviceDescription root;
  ASSERT_EQ(ParseDeviceDescription(kRootMediaServer, kLocation, &root), XmlStatus::kOk);
  const DeviceDescription* server = FindDeviceDescription(root, kMediaServerDeviceType);
  // The search begins with the root device itself and returns its address, not a copy.
  ASSERT_EQ(server, &root);
  // White space around the text is dropped, while the colon and space inside the name stay.
  EXPECT_EQ(server->friendlyName, "Living room: music");
  // The "uuid:" in front is removed when the UDN is stored, so code comparing it with another
  // identifier has to use the bare form.
  EXPECT_EQ(server->UDN, "4d696e69-444c-164e-9d41-b827eb54e939");
  EXPECT_EQ(server->manufacturer, "Someone");
  ASSERT_EQ(server->services.size(), 2u);
  const ServiceDescription* directory =
      FindServiceDescription(*server, kContentDirectoryServiceType);
  // The result points into the services vector, so changing that vector may leave it dangling. The
  // directory is the second service listed, which shows that the type is compared and the first
  // entry is not simply taken.
  ASSERT_EQ(directory, &server->services[1]);
  // A path that starts with '/' keeps only scheme, host and port of the location.
  EXPECT_EQ(directory->controlURL, "http://192.168.1.5:8200/ctl/ContentDir");
  EXPECT_EQ(directory->eventSubURL, "http://192.168.1.5:8200/evt/ContentDir");
  EXPECT_EQ(directory->SCPDURL, "http://192.168.1.5:8200/ContentDir.xml");
  EXPECT_EQ(directory->serviceId, "urn:upnp-org:serviceId:ContentDirectory");
}

TEST(DeviceDescription, FindsAnEmbeddedMediaServerResolvingAgainstTheUrlBase) {
  DeviceDescription root;
  ASSERT_EQ(
      ParseDeviceDescription(kEmbeddedMediaServer, "http://192.168.1.7:49152/desc.xml", &root),
      XmlStatus::kOk);
  EXPECT_EQ(root.UDN, "root-1");
  // The embedded device offers MediaServer version 2, and asking with the constant still finds it:
  // the search goes down into embedded devices and accepts a higher version.
  const DeviceDescription* server = FindDeviceDescription(root, kMediaServerDeviceType);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->UDN, "media-2");
  EXPECT_EQ(server->friendlyName, "NAS media");
  const ServiceDescription* directory =
      FindServiceDescription(*server, kContentDirectoryServiceType);
  ASSERT_NE(directory, nullptr);
  // The URLBase ends in '/', so the relative path is simply added to it.
  EXPECT_EQ(directory->controlURL, "http://192.168.1.7:49152/upnp/control/cds");
  EXPECT_EQ(directory->eventSubURL, "") << "only http URLs are kept";
  // Unlike the device search, the service search looks only at the device it is given. The root
  // has no services of its own, so a caller must find the right device first.
  EXPECT_EQ(FindServiceDescription(root, kContentDirectoryServiceType), nullptr);
  // A higher version than the one offered must not match: 2 does not satisfy 3.
  EXPECT_EQ(FindDeviceDescription(root, "urn:schemas-upnp-org:device:MediaServer:3"), nullptr);
}

// A description's URLs obey the origin rule for the host it came from: this machine or a
// link-local network only for a server there, the unspecified address as that host.
TEST(DeviceDescription, UrlsThatPointAtTheClientAreRefused) {
  // URLBASE in capitals is a placeholder that each case fills in. The first service has only
  // absolute URLs with special hosts; the second mixes an ordinary host, localhost and a relative
  // URL, the only one of the six that depends on the base.
  const std::string description = R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0"><URLBase>URLBASE</URLBase><device>
<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>
<friendlyName>Box</friendlyName><UDN>uuid:box-1</UDN><serviceList>
<service><serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>
<controlURL>http://127.0.0.1:49152/ctl</controlURL>
<eventSubURL>http://0.0.0.0:8200/evt</eventSubURL><SCPDURL>http://169.254.1.1/x.xml</SCPDURL>
</service><service><serviceType>urn:schemas-upnp-org:service:ConnectionManager:1</serviceType>
<controlURL>http://192.168.1.9/cm</controlURL><eventSubURL>http://localhost/evt</eventSubURL>
<SCPDURL>cm.xml</SCPDURL></service></serviceList></device></root>)";
  auto parse = [&](const std::string& urlBase, const char* location) {
    // The text is copied because the replacement changes it, and the next case needs the
    // placeholder again.
    std::string text = description;
    // The search is case sensitive, so it passes over the tag <URLBase> and finds the placeholder.
    // Replacing it with "" leaves an empty element, which counts as no URLBase.
    text.replace(text.find("URLBASE"), 7, urlBase);
    DeviceDescription root;
    // This is EXPECT and not ASSERT because the lambda returns a value, and ASSERT can only be
    // used where the function returns void.
    EXPECT_EQ(ParseDeviceDescription(text, location, &root), XmlStatus::kOk);
    return root;
  };
  struct Case {
    const char* name;
    std::string urlBase;
    const char* location;
    std::vector<std::string> urls;  // control, event, SCPD of both services
  } cases[] = {
      {"a server elsewhere",
       "",
       kLocation,
       {"", "http://192.168.1.5:8200/evt", "", "http://192.168.1.9/cm", "",
        "http://192.168.1.5:8200/cm.xml"}},
      {"a URLBase on loopback counts as none",
       "http://127.0.0.1:8080/base/",
       kLocation,
       {"", "http://192.168.1.5:8200/evt", "", "http://192.168.1.9/cm", "",
        "http://192.168.1.5:8200/cm.xml"}},
      {"an unspecified URLBase is the server's host",
       "http://0.0.0.0:9000/base/",
       kLocation,
       {"", "http://192.168.1.5:8200/evt", "", "http://192.168.1.9/cm", "",
        "http://192.168.1.5:9000/base/cm.xml"}},
      {"a server on this machine",
       "",
       "http://127.0.0.1:8200/rootDesc.xml",
       {"http://127.0.0.1:49152/ctl", "http://127.0.0.1:8200/evt", "http://169.254.1.1/x.xml",
        "http://192.168.1.9/cm", "http://localhost/evt", "http://127.0.0.1:8200/cm.xml"}},
  };
  for (const Case& c : cases) {
    const DeviceDescription root = parse(c.urlBase, c.location);
    ASSERT_EQ(root.services.size(), 2u) << c.name;
    std::vector<std::string> urls;
    for (const ServiceDescription& service : root.services) {
      urls.insert(urls.end(), {service.controlURL, service.eventSubURL, service.SCPDURL});
    }
    EXPECT_EQ(urls, c.urls) << c.name;
  }
}

TEST(DeviceDescription, MatchesTypesWithAVersionOfAtLeastTheOneAsked) {
  // The name must be equal and the version a plain number not below the one asked. White space
  // around the offered type is ignored, but "1a", a missing version and a longer name such as
  // ContentDirectoryX do not match.
  const struct {
    const char* offered;
    const char* wanted;
    bool match;
  } cases[] = {
      {"urn:schemas-upnp-org:service:ContentDirectory:1", kContentDirectoryServiceType, true},
      {"urn:schemas-upnp-org:service:ContentDirectory:3", kContentDirectoryServiceType, true},
      {" urn:schemas-upnp-org:service:ContentDirectory:10\n", kContentDirectoryServiceType, true},
      {"urn:schemas-upnp-org:service:ContentDirectory:1", "urn:x:ContentDirectory:2", false},
      {"urn:schemas-upnp-org:service:ContentDirectory:0", kContentDirectoryServiceType, false},
      {"urn:schemas-upnp-org:service:ContentDirectory", kContentDirectoryServiceType, false},
      {"urn:schemas-upnp-org:service:ContentDirectory:1a", kContentDirectoryServiceType, false},
      {"urn:schemas-upnp-org:service:ContentDirectoryX:1", kContentDirectoryServiceType, false},
      {"urn:schemas-upnp-org:service:ConnectionManager:1", kContentDirectoryServiceType, false},
      {"", kContentDirectoryServiceType, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TypeVersionAtLeast(c.offered, c.wanted), c.match) << c.offered << " / " << c.wanted;
  }
}

// The content goes in without escaping, and "" gives a root without a device, which is invalid and
// not malformed.
std::string Description(const std::string& devices) {
  return "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">" + devices + "</root>";
}

// Every device gets the same UDN, so documents built from several of them also rely on repeated
// identifiers being accepted.
std::string Device(const std::string& type, const std::string& inner = "") {
  return "<device><deviceType>" + type + "</deviceType><UDN>uuid:x</UDN>" + inner + "</device>";
}

TEST(DeviceDescription, ToleratesWhatServersGetWrong) {
  // The junk needs its length of 6 given, since a C string would end at the first NUL. Elements of
  // a foreign namespace are skipped with all they contain, so the device inside x:y is not taken
  // as the root device, and x:friendlyName does not overwrite "C". An overlong text is left empty,
  // not cut to the limit, and does not fail the parse.
  const struct {
    const char* name;
    std::string xml;
    const char* friendlyName;
  } cases[] = {
      {"no namespace at all", "<root><device><friendlyName>A</friendlyName></device></root>", "A"},
      {"junk after the document",
       Description("<device><friendlyName>B</friendlyName></device>") + std::string("\0\0junk", 6),
       "B"},
      {"unknown elements and other namespaces",
       Description("<x:y xmlns:x=\"urn:other\"><device/></x:y><device><friendlyName>C"
                   "</friendlyName><x:friendlyName xmlns:x=\"urn:other\">D</x:friendlyName>"
                   "</device>"),
       "C"},
      {"a second root device is ignored",
       Description("<device><friendlyName>E</friendlyName></device><device><friendlyName>F"
                   "</friendlyName></device>"),
       "E"},
      {"a text longer than the limit is left empty",
       Description("<device><friendlyName>" + std::string(kMaxDescriptionField + 1, 'n') +
                   "</friendlyName></device>"),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new root for each case keeps a name from an earlier document from passing for this one's.
    DeviceDescription root;
    ASSERT_EQ(ParseDeviceDescription(c.xml, kLocation, &root), XmlStatus::kOk);
    EXPECT_EQ(root.friendlyName, c.friendlyName);
  }
}

TEST(DeviceDescription, RefusesHostileAndBrokenDocuments) {
  std::string deep;
  // This opens kMaxXmlDepth + 1 elements below the root and closes none. The depth has to be
  // reported as soon as it is passed, before the missing end tags could make the document
  // malformed.
  for (int i = 0; i <= kMaxXmlDepth; ++i) deep += "<a>";
  std::string manyDevices;
  // The list holds exactly the permitted number, and the device that encloses it in the case below
  // is the one too many.
  for (size_t i = 0; i < kMaxDescribedDevices; ++i) manyDevices += Device("t");
  std::string nested = Device("t");
  // Each round wraps what is there in one more device, from the inside out. After
  // kMaxEmbeddedDeviceDepth + 1 rounds the innermost device is one level deeper than allowed.
  for (int i = 0; i <= kMaxEmbeddedDeviceDepth; ++i) {
    nested = Device("t", "<deviceList>" + nested + "</deviceList>");
  }
  std::string manyServices;
  // The inclusive bound makes one service more than the limit. They are empty elements, so
  // services count even without a type or URL.
  for (size_t i = 0; i <= kMaxDescribedServices; ++i) manyServices += "<service/>";
  const std::string small = Description(Device("t"));

  // Any DOCTYPE is refused as such, whatever it declares, so no entity is ever expanded. Without
  // one, an unknown entity is merely malformed. The last case has a sound document and fails only
  // because its location is not an http URL.
  const struct {
    const char* name;
    std::string xml;
    std::string location;
    XmlStatus status;
  } cases[] = {
      {"DOCTYPE", "<!DOCTYPE root><root><device/></root>", kLocation, XmlStatus::kDoctype},
      {"external entity",
       "<!DOCTYPE root [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><root><device><friendlyName>"
       "&x;</friendlyName></device></root>",
       kLocation, XmlStatus::kDoctype},
      {"entity expansion",
       "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
       "<root><device><friendlyName>&b;</friendlyName></device></root>",
       kLocation, XmlStatus::kDoctype},
      {"undefined entity", "<root><device><friendlyName>&x;</friendlyName></device></root>",
       kLocation, XmlStatus::kMalformed},
      {"cut short", "<root><device><friendlyName>A</friendlyName>", kLocation,
       XmlStatus::kMalformed},
      {"empty", "", kLocation, XmlStatus::kMalformed},
      {"nested too deep", "<root>" + deep, kLocation, XmlStatus::kTooDeep},
      {"too many devices", Description(Device("t", "<deviceList>" + manyDevices + "</deviceList>")),
       kLocation, XmlStatus::kTooLarge},
      {"devices embedded too deep", Description(nested), kLocation, XmlStatus::kTooLarge},
      {"too many services",
       Description(Device("t", "<serviceList>" + manyServices + "</serviceList>")), kLocation,
       XmlStatus::kTooLarge},
      {"larger than the limit", small + std::string(kMaxDescriptionSize - small.size() + 1, ' '),
       kLocation, XmlStatus::kTooLarge},
      {"no root device", Description(""), kLocation, XmlStatus::kInvalid},
      {"root in another namespace", "<root xmlns=\"urn:other\"><device/></root>", kLocation,
       XmlStatus::kInvalid},
      {"location not http", small, "https://192.168.1.5/rootDesc.xml", XmlStatus::kInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceDescription root;
    EXPECT_EQ(ParseDeviceDescription(c.xml, c.location, &root), c.status);
  }
  DeviceDescription root;
  // Padding up to exactly kMaxDescriptionSize is accepted, while the case above with one space
  // more is refused, so the limit itself is still allowed.
  EXPECT_EQ(ParseDeviceDescription(small + std::string(kMaxDescriptionSize - small.size(), ' '),
                                   kLocation, &root),
            XmlStatus::kOk);
  std::string deepest = Device("t");
  // One round fewer than for the refused document puts the innermost device exactly at the
  // permitted depth. The result has kMaxEmbeddedDeviceDepth + 1 devices, which must stay within
  // kMaxDescribedDevices if either limit is changed.
  for (int i = 0; i < kMaxEmbeddedDeviceDepth; ++i) {
    deepest = Device("t", "<deviceList>" + deepest + "</deviceList>");
  }
  EXPECT_EQ(ParseDeviceDescription(Description(deepest), kLocation, &root), XmlStatus::kOk);
}

}  // namespace
}  // namespace lumenhall
