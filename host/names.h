// How entry names are written on the command line: escaping, path components,
// and the suffixes that tell equal names in one folder apart.
#pragma once

#include <string>
#include <vector>

namespace lumenhall {
namespace host {

// The name as a path component: "%" -> "%25", "/" -> "%2F", control characters
// (below 0x20, 0x7F, and each byte of the bidirectional controls U+202A to U+202E and
// U+2066 to U+2069) -> "%XX". So a written name never holds a "/" or a
// line break, and every "%" in it starts an escape.
std::string EscapeName(const std::string& name);

// Only the control characters escaped as "%XX": for texts shown on one line
// that are no path components (property values, paths in messages).
std::string EscapeControls(const std::string& text);

// A component as the user typed it, brought to the written form: every "%XX"
// (either case) is decoded, then the result escaped again; a "%" without two
// hex digits after it stands for itself.
std::string NormalizeComponent(const std::string& component);

// The components of a path; empty ones ("//", a leading or trailing "/") are
// dropped, so "/" and "" are the root.
std::vector<std::string> SplitPath(const std::string& path);

// "/" followed by the components joined with "/".
std::string JoinPath(const std::vector<std::string>& components, size_t count);

// Written names for one folder's entries, given in the order that decides
// their numbering (see UsageText): a name that occurs once stays as it is; an
// empty name is written "~"; names that occur more than once become NAME~1,
// NAME~2, ..., skipping any that another entry's name already takes. The
// result has one distinct name per entry, in the order given.
std::vector<std::string> DistinctNames(std::vector<std::string> escapedNames);

}  // namespace host
}  // namespace lumenhall
