// The network as the host program names it in messages, one implementation per system
// (network_posix.cpp, network_windows.cpp).
#pragma once

#include <string>
#include <vector>

namespace lumenhall {
namespace host {

// The names of the interfaces that are up and have an IPv4 address, loopback aside.
std::vector<std::string> SearchedInterfaceNames();

}  // namespace host
}  // namespace lumenhall
