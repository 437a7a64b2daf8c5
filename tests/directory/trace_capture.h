// The module's trace lines, captured for the directory tests: the test binary
// names a trace file of its own before anything is traced.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lumenhall::testing {

// Every line traced since the mark, without the time stamp ("browse: failed 0: ...").
std::vector<std::string> TraceLinesSince(size_t mark);
// The number of lines traced so far.
size_t TraceMark();

}  // namespace lumenhall::testing
