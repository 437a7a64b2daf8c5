// A host whose paths say what it serves, for LoopbackHost: descriptions of any media server,
// one not ready yet, another device's, silence.
#pragma once

#include <string>

#include "tests/control_point/loopback_host.h"

namespace lumenhall {

// The answer of a host whose paths say what it serves: /d/UDN/TAG.xml a description of UDN
// named "UDN TAG"; /starting/UDN.xml 404 until `started`, then a description named "UDN
// started"; /other/NAME.xml a description of another device; /silent/... no answer at all;
// anything else 404.
HostAnswer AnnouncedServerAnswer(const std::string& path, bool started);

}  // namespace lumenhall
