/*
 * Turns the XML of a UPnP device description into a tree of devices and services.
 * DescriptionHandler receives the parser's callbacks and keeps a stack with one frame per open
 * element, and the parent's frame decides what a child element means. Text is gathered for one
 * field at a time and stored when that field closes. After a clean parse, ResolveDevice walks the
 * finished tree and makes the service URLs absolute. The two Find functions then search such a
 * tree by type and minimum version, returning pointers into it.
 */
#include "upnp/description/device_description.h"

#include <utility>

#include "platform/ascii.h"
#include "platform/trace.h"
#include "platform/url_origin.h"
#include "upnp/net/url.h"

namespace lumenhall {
namespace {

constexpr std::string_view kDeviceNamespace = "urn:schemas-upnp-org:device-1-0";

// Some servers leave the default namespace out.
constexpr XmlPrefixFallback kDescriptionFallbacks[] = {
    {"", "urn:schemas-upnp-org:device-1-0"},
};

class DescriptionHandler final : public XmlHandler {
 public:
  explicit DescriptionHandler(DeviceDescription* root)
      : parser_(this, kDescriptionFallbacks, 1), root_(root) {}

  XmlParser& parser() { return parser_; }
  const std::string& urlBase() const { return urlBase_; }
  bool sawDevice() const { return sawDevice_; }

  // Pushes a frame for ignored elements too, because EndElement pops one frame for each closing
  // tag and the stack would otherwise lose its match with the open elements.
  void StartElement(const XmlName& name, const XmlAttributes&) override {
    const Frame parent = frames_.empty() ? Frame::kNone : frames_.back();
    Frame frame = Frame::kIgnore;
    // Whatever lies below an ignored element or a field is ignored as well, so a friendlyName
    // inside an unknown element never reaches the device.
    if (parent != Frame::kIgnore && parent != Frame::kField) {
      frame = Classify(parent, name);
    }
    frames_.push_back(frame);
  }

  void EndElement(const XmlName&) override {
    const Frame frame = frames_.back();
    frames_.pop_back();
    if (frame == Frame::kField) {
      // An overlong text leaves the target as it was. When a field is repeated in the same
      // element, the last one that fits wins.
      if (field_ != nullptr && !tooLong_) {
        const std::string_view text = TrimSpace(text_);
        field_->assign(text.data(), text.size());
      }
      field_ = nullptr;
    } else if (frame == Frame::kDevice) {
      devices_.pop_back();
    } else if (frame == Frame::kService) {
      service_ = nullptr;
    }
  }

  // The text of a field may arrive in several pieces. The limit counts them before trimming: with
  // 4000 bytes held, a piece of 97 makes 4097, over 4096, and the whole field is given up rather
  // than cut.
  void Text(std::string_view text) override {
    if (field_ == nullptr || tooLong_) return;
    if (text_.size() + text.size() > kMaxDescriptionField) {
      tooLong_ = true;
      return;
    }
    text_.append(text.data(), text.size());
  }

 private:
  enum class Frame { kNone, kRoot, kDevice, kServiceList, kService, kDeviceList, kField, kIgnore };

  // Picks the frame from the parent's frame and the local name, and does the work of entering: it
  // points field_ at its target, or appends the service or device that the following elements
  // fill.
  Frame Classify(Frame parent, const XmlName& name) {
    if (name.uri != kDeviceNamespace) return Frame::kIgnore;
    const std::string_view local = name.local;
    switch (parent) {
      case Frame::kNone:
        if (local == "root") return Frame::kRoot;
        // A root element of another name ends the parse here. One in a foreign namespace is merely
        // ignored, and ParseDeviceDescription then fails it because no device was seen.
        parser_.Stop(XmlStatus::kInvalid);
        return Frame::kIgnore;
      case Frame::kRoot:
        if (local == "URLBase") return Field(&urlBase_);
        if (local == "device" && !sawDevice_) {
          sawDevice_ = true;
          return EnterDevice(root_);
        }
        return Frame::kIgnore;
      case Frame::kDevice: {
        DeviceDescription* device = devices_.back();
        if (local == "serviceList") return Frame::kServiceList;
        if (local == "deviceList") return Frame::kDeviceList;
        if (local == "deviceType") return Field(&device->deviceType);
        if (local == "friendlyName") return Field(&device->friendlyName);
        if (local == "UDN") return Field(&device->UDN);
        if (local == "manufacturer") return Field(&device->manufacturer);
        if (local == "modelName") return Field(&device->modelName);
        return Frame::kIgnore;
      }
      case Frame::kServiceList:
        if (local != "service") return Frame::kIgnore;
        // Counts over the whole document, not per device: the 257th service stops the parse.
        if (++services_ > kMaxDescribedServices) {
          parser_.Stop(XmlStatus::kTooLarge);
          return Frame::kIgnore;
        }
        devices_.back()->services.emplace_back();
        // The pointer stays good while the service is open, since services do not nest and the
        // next emplace_back comes only after this one has closed.
        service_ = &devices_.back()->services.back();
        return Frame::kService;
      case Frame::kService:
        if (local == "serviceType") return Field(&service_->serviceType);
        if (local == "serviceId") return Field(&service_->serviceId);
        if (local == "controlURL") return Field(&service_->controlURL);
        if (local == "eventSubURL") return Field(&service_->eventSubURL);
        if (local == "SCPDURL") return Field(&service_->SCPDURL);
        return Frame::kIgnore;
      case Frame::kDeviceList:
        if (local != "device") return Frame::kIgnore;
        // devices_ holds the root too: with the root and 8 levels open its size is 9, and 9 > 8
        // refuses a ninth level. With the root alone, 1 > 8 is false.
        if (static_cast<int>(devices_.size()) > kMaxEmbeddedDeviceDepth) {
          parser_.Stop(XmlStatus::kTooLarge);
          return Frame::kIgnore;
        }
        devices_.back()->embeddedDevices.emplace_back();
        return EnterDevice(&devices_.back()->embeddedDevices.back());
      case Frame::kField:
      case Frame::kIgnore:
        break;
    }
    return Frame::kIgnore;
  }

  // The root and embedded devices share this count. An embedded device is already in its parent's
  // list when the limit is hit, which does no harm because a failed parse discards the tree.
  Frame EnterDevice(DeviceDescription* device) {
    if (++deviceCount_ > kMaxDescribedDevices) {
      parser_.Stop(XmlStatus::kTooLarge);
      return Frame::kIgnore;
    }
    devices_.push_back(device);
    return Frame::kDevice;
  }

  Frame Field(std::string* target) {
    field_ = target;
    tooLong_ = false;
    text_.clear();
    return Frame::kField;
  }

  XmlParser parser_;
  DeviceDescription* root_;
  std::vector<Frame> frames_;
  // The devices being parsed, outermost first. Each lives in its parent's embeddedDevices,
  // which does not change while the device is open.
  std::vector<DeviceDescription*> devices_;
  ServiceDescription* service_ = nullptr;
  // Set from the start to the end of a field element and null otherwise, which is how Text tells
  // wanted text from the rest.
  std::string* field_ = nullptr;
  std::string text_;
  std::string urlBase_;
  bool tooLong_ = false;
  bool sawDevice_ = false;
  size_t deviceCount_ = 0;
  size_t services_ = 0;
};

// A URL of the description as the origin rule allows it for a server whose description came
// from location (platform/url_origin.h): as it is, with the unspecified address replaced by
// the description's host, or refused (empty, traced).
std::string FromOrigin(const std::string& url, std::string_view location, const char* what) {
  const UrlOrigin origin = CheckUrlOrigin(url, location);
  HttpUrl parsed;
  if (origin.allowed && ParseHttpUrl(origin.UrlFor(url), &parsed)) return HttpUrlText(parsed);
  // location is a string_view and need not end in a zero byte, so it is printed with an explicit
  // length.
  Trace("description", "%.*s: %s %s refused: it %s", static_cast<int>(location.size()),
        location.data(), what, url.c_str(), origin.reason.c_str());
  return std::string();
}

// Recurses through the embedded devices with the same base and location. The depth is bounded by
// the limit applied while parsing.
void ResolveDevice(const std::string& base, std::string_view location, DeviceDescription* device) {
  if (StartsWithIgnoreCase(device->UDN, "uuid:")) device->UDN.erase(0, 5);
  for (ServiceDescription& service : device->services) {
    const std::pair<std::string*, const char*> urls[] = {{&service.controlURL, "controlURL"},
                                                         {&service.eventSubURL, "eventSubURL"},
                                                         {&service.SCPDURL, "SCPDURL"}};
    for (const auto& [url, what] : urls) {
      // An absent URL stays empty instead of being resolved into the base. The second test is
      // needed because resolving can leave the string empty.
      if (!url->empty()) *url = ResolveUrl(base, *url);
      if (!url->empty()) *url = FromOrigin(*url, location, what);
    }
  }
  for (DeviceDescription& embedded : device->embeddedDevices) {
    ResolveDevice(base, location, &embedded);
  }
}

// Depth first, a device before its embedded ones. The result points into the tree and is good only
// while the tree is neither changed nor destroyed.
const DeviceDescription* FindIn(const DeviceDescription& device, std::string_view type) {
  if (TypeVersionAtLeast(device.deviceType, type)) return &device;
  for (const DeviceDescription& embedded : device.embeddedDevices) {
    if (const DeviceDescription* found = FindIn(embedded, type)) return found;
  }
  return nullptr;
}

}  // namespace

XmlStatus ParseDeviceDescription(std::string_view xml, std::string_view location,
                                 DeviceDescription* root) {
  *root = DeviceDescription();
  if (xml.size() > kMaxDescriptionSize) return XmlStatus::kTooLarge;
  HttpUrl locationUrl;
  if (!ParseHttpUrl(location, &locationUrl)) return XmlStatus::kInvalid;

  // Filled apart from *root, so after any failure the caller holds an empty description and not a
  // partial one.
  DeviceDescription parsed;
  XmlStatus status;
  std::string urlBase;
  {
    DescriptionHandler handler(&parsed);
    status = handler.parser().Feed(xml.data(), xml.size());
    if (status == XmlStatus::kOk) status = handler.parser().Finish();
    // Well-formed XML without a device in the expected place passes the parser, so it is turned
    // down here.
    if (status == XmlStatus::kOk && !handler.sawDevice()) status = XmlStatus::kInvalid;
    urlBase = handler.urlBase();
  }
  if (status != XmlStatus::kOk) return status;

  HttpUrl baseUrl;
  std::string base;
  // A URLBase that does not parse or that the origin rule refuses leaves base empty, and the next
  // line falls back to location.
  if (ParseHttpUrl(urlBase, &baseUrl)) base = FromOrigin(urlBase, location, "URLBase");
  if (base.empty()) base.assign(location.data(), location.size());
  ResolveDevice(base, location, &parsed);
  *root = std::move(parsed);
  return XmlStatus::kOk;
}

// Versions are compared as numbers, so an offered "...:MediaServer:10" satisfies a wanted
// "...:MediaServer:9", which a text comparison would deny. Only offered is trimmed; wanted must
// come without surrounding space.
bool TypeVersionAtLeast(std::string_view offered, std::string_view wanted) {
  offered = TrimSpace(offered);
  const size_t offeredColon = offered.rfind(':');
  const size_t wantedColon = wanted.rfind(':');
  if (offeredColon == std::string_view::npos || wantedColon == std::string_view::npos) {
    return false;
  }
  if (offered.substr(0, offeredColon) != wanted.substr(0, wantedColon)) return false;
  uint64_t offeredVersion = 0;
  uint64_t wantedVersion = 0;
  return ParseDecimal(offered.substr(offeredColon + 1), UINT32_MAX, &offeredVersion) &&
         ParseDecimal(wanted.substr(wantedColon + 1), UINT32_MAX, &wantedVersion) &&
         offeredVersion >= wantedVersion;
}

const DeviceDescription* FindDeviceDescription(const DeviceDescription& root,
                                               std::string_view deviceType) {
  return FindIn(root, deviceType);
}

const ServiceDescription* FindServiceDescription(const DeviceDescription& device,
                                                 std::string_view serviceType) {
  for (const ServiceDescription& service : device.services) {
    if (TypeVersionAtLeast(service.serviceType, serviceType)) return &service;
  }
  return nullptr;
}

}  // namespace lumenhall
