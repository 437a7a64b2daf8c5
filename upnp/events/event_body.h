// What a ContentDirectory tells of its changes, on the wire: the property set of a NOTIFY body
// (SystemUpdateID, ContainerUpdateIDs) and the GetSystemUpdateID action that asks for the
// first of them when a server sends no events.
//
// Bodies come from the network and go through the bounded parser (no DOCTYPE, bounded depth);
// each has a size limit of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "upnp/xml/xml_parser.h"

namespace lumenhall {

// The largest NOTIFY body taken; a larger one is refused whole.
constexpr size_t kMaxEventBodyBytes = 64 * 1024;
// Containers one event may name; an event that names more stands for "everything may have
// changed" on its server.
constexpr size_t kMaxNamedContainers = 256;
// The largest GetSystemUpdateID answer taken.
constexpr size_t kMaxUpdateIdAnswerBytes = 16 * 1024;

// The evented state variables of one NOTIFY that this system reads.
struct ContentEventBody {
  bool hasSystemUpdateId = false;
  uint32_t systemUpdateId = 0;
  bool hasContainerUpdateIds = false;
  // The containers ContainerUpdateIDs names, once each, in the order first named.
  std::vector<std::string> containers;
  // ContainerUpdateIDs named more than kMaxNamedContainers containers (they are not kept).
  bool tooManyContainers = false;
};

// Parses a NOTIFY body: an e:propertyset (urn:schemas-upnp-org:event-1-0) of e:property
// elements. Unknown variables are skipped. kOk, or why the body is refused: kMalformed (also a
// document element that is no property set, or a SystemUpdateID that is no 32-bit number),
// kDoctype, kTooDeep, kTooLarge (past kMaxEventBodyBytes).
XmlStatus ParseContentEventBody(std::string_view body, ContentEventBody* out);

// The container ids of a ContainerUpdateIDs value: "id,updateId,id,updateId,..." where "\,"
// and "\\" stand for a comma and a backslash inside a value. Each id once, in the order first
// named; false (with nothing kept) when there are more than `limit` distinct ids.
bool SplitContainerUpdateIds(std::string_view value, size_t limit, std::vector<std::string>* ids);

// A decimal 32-bit number, digits only (white space around it allowed).
bool ParseUnsigned32(std::string_view text, uint32_t* value);

// The SOAP request of GetSystemUpdateID for a service of that type, and its SOAPACTION value.
std::string BuildGetSystemUpdateIdBody(const std::string& serviceType);
std::string GetSystemUpdateIdAction(const std::string& serviceType);

// The Id of a GetSystemUpdateID answer; false for a fault or anything unreadable.
bool ParseGetSystemUpdateIdAnswer(std::string_view body, uint32_t* id);

}  // namespace lumenhall
