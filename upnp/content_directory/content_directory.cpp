/*
 * Puts a Browse error code into words: a switch answers the fixed codes, and the rest are told
 * apart by numeric range.
 */
#include "upnp/content_directory/content_directory.h"

#include "upnp/xml/xml_parser.h"

namespace lumenhall {

std::string BrowseFailureText(int32_t error) {
  switch (error) {
    case kBrowseOk:
      return "";
    case kBrowseMalformedAnswer:
      return "unreadable answer";
    case kBrowseDoctypeRefused:
      return XmlStatusText(XmlStatus::kDoctype);
    case kBrowseAnswerTooLarge:
      return "answer too large";
    case kBrowseFaultWithoutCode:
      return "SOAP fault without an error code";
    case kBrowseHttpFailed:
      return "HTTP failure";
    case kBrowseConnectFailed:
      return "connection failed";
    case kBrowseTimedOut:
      return "transfer timed out";
    case kBrowseDeviceGone:
      return "server gone";
    case kBrowseStopped:
      return "stopped";
    default:
      break;
  }
  if (error > 0) return "SOAP fault " + std::to_string(error);
  // The switch has already returned for kBrowseHttpFailed, which this test also accepts and which
  // would give "HTTP -996"; here -1404 gives -1000 + 1404, "HTTP 404".
  if (IsBrowseHttpFailure(error)) return "HTTP " + std::to_string(kBrowseHttpStatusBase - error);
  return "error " + std::to_string(error);
}

}  // namespace lumenhall
