// A server as servers, watch and info show it: its folder's name (NAME~N for servers of one
// name), its UDN and the address of its description.
#pragma once

#include <string>

#include "host/volume.h"

namespace lumenhall {
namespace host {

struct ServerIdentity {
  std::string name;     // the folder's written name
  std::string udn;      // empty when the module did not say
  std::string address;  // empty when the module did not say
};

// The server of that folder (a child of the root), while the folder is valid.
ServerIdentity IdentifyServer(const Volume& volume, const Child& server);

// "NAME<TAB>UDN<TAB>ADDRESS", "-" for what is not known; control characters escaped.
std::string ServerLine(const ServerIdentity& server);
std::string ServerLine(const Volume& volume, const Child& server);

}  // namespace host
}  // namespace lumenhall
