// The GENA rules of subscriptions that the control point and its event listener share: the
// TIMEOUT header, event keys (SEQ) and their order, and the local address a server reaches us on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumenhall {

// A subscription's length as a TIMEOUT header gives it ("Second-1800"; "infinite"), in
// seconds; false for anything else. "infinite" counts as kInfiniteSubscriptionSeconds.
constexpr uint32_t kInfiniteSubscriptionSeconds = 86400;
bool ParseSubscriptionTimeout(std::string_view header, uint32_t* seconds);

// An event key (SEQ): decimal 0 to 4294967295; false for anything else.
bool ParseEventKey(std::string_view header, uint32_t* key);

// The key that follows `key`: one more, and after 4294967295 the wrap to 1 (0 belongs to the
// initial event alone).
uint32_t NextEventKey(uint32_t key);

// The dotted IPv4 address of this machine's interface through which `remoteAddress` (dotted
// IPv4) is reached, as the system's routing chooses it; empty when there is none. Sends nothing.
std::string LocalAddressToward(const std::string& remoteAddress, uint16_t remotePort);

// Whether text is a dotted IPv4 address ("10.0.0.1").
bool IsDottedIpv4(std::string_view text);

}  // namespace lumenhall
