// The longest file name that file systems hold, and the one rule that cuts a longer name to
// it: the mount shows such names, and get saves under them.
#pragma once

#include <cstddef>
#include <string>

namespace lumenhall {
namespace host {

// The longest file name that the file systems people use hold, in bytes of UTF-8 (the
// kernel's NAME_MAX; Windows counts UTF-16 units, of which a name has at most as many as it
// has bytes, so a name that fits here fits there too).
constexpr size_t kMaxFileNameBytes = 255;

// The name cut to kMaxFileNameBytes. A name that fits is left as it is. A longer one keeps its
// extension (its last ".xxx" of at most kMaxKeptExtensionBytes) and as much of its beginning
// as fits, cut before a whole character (and before a whole "%XX" escape), with "~" and 16 hex
// digits of a hash of the whole name between the two: the same name is cut the same way on
// every run and in every command, and two long names that begin alike stay apart.
std::string FitFileName(const std::string& name);

// The longest extension that FitFileName keeps, with its dot.
constexpr size_t kMaxKeptExtensionBytes = 16;

}  // namespace host
}  // namespace lumenhall
