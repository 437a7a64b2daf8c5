// The servers given by their description URL (--server): the URLs the program takes, and what
// became of each one, so that a server that did not come says why.
#pragma once

#include <string>
#include <vector>

#include "host/trace_file.h"

namespace lumenhall {
namespace host {

// Whether url may be given to --server: an http URL with a host. False with the reason in
// *error: https (the module reads no https), another scheme, none at all.
bool CheckServerUrl(const std::string& url, std::string* error);

struct ServerUrlFailure {
  std::string url;
  std::string reason;  // "connection failed or not HTTP (HTTP status 0)", "no answer yet", ...
};

// The given URLs whose server did not arrive, each with the reason the module traced for it,
// or "no answer within WAIT" where it traced none (a host that does not answer at all).
std::vector<ServerUrlFailure> ServerUrlFailures(const TraceFile& trace,
                                                const std::vector<std::string>& urls,
                                                const std::string& wait);

}  // namespace host
}  // namespace lumenhall
