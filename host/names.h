// How entry names are written on the command line: escaping, path components,
// and the suffixes that tell equal names in one folder apart.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lumenhall {
namespace host {

// The naming rules of the program, in one place. How every command writes an entry's name,
// how a path names it back, and the file names that get writes and the mount shows.
//
// The written name (EscapeName) is the name with these as "%XX", one escape per byte:
// - "/", which separates a path's components;
// - "%" where two hex digits follow it, which would read as an escape ("100%" stays as it is,
//   "%41" is "%2541");
// - what must not stand as it is on a line: the C0 controls below 0x20, DEL, the C1 controls
//   U+0080 to U+009F (NEL, CSI, ...), the line and paragraph separators U+2028 and U+2029,
//   and the bidirectional controls U+202A to U+202E and U+2066 to U+2069 (which would reorder
//   what follows them on a screen).
// So a written name never holds a "/" or a line break, and reads back as itself.
std::string EscapeName(const std::string& name);

// Only the control characters escaped as "%XX": for texts shown on one line
// that are no path components (property values, URLs, paths in messages).
std::string EscapeControls(const std::string& text);

// A component as the user typed it, brought to the written form: every "%XX"
// (either case) is decoded, then the result escaped again; a "%" without two
// hex digits after it stands for itself. So a written name, a file name that get wrote or the
// mount shows (FileName, WindowsFileName) and the name with its escapes typed in either case
// all come to the same written name.
std::string NormalizeComponent(const std::string& component);

// The components of a path; empty ones ("//", a leading or trailing "/") are
// dropped, so "/" and "" are the root.
std::vector<std::string> SplitPath(const std::string& path);

// The server a path names: its first component, as a written name; empty for the root.
std::string ServerOfPath(const std::string& path);

// "/" followed by the components joined with "/".
std::string JoinPath(const std::vector<std::string>& components, size_t count);

// The file name that get writes and the mount shows for an entry of that written name: the
// written name, but "." and "..", which name folders in every file system, are "%2E" and
// "%2E%2E". Items then take their extension (extension.h) where the name lacks it, and a
// name past what a file system holds is cut (file_name_limit.h): child_file_names.h.
std::string FileName(const std::string& writtenName);

// FileName for Windows, which cannot hold more. As "%XX": \ : * ? " < > | (a ":" would
// write to a stream of another file), a final "." or " " (which Windows drops), and the
// first character of a device's name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, also
// with an extension: "NUL.txt"), which names the device in every folder.
std::string WindowsFileName(const std::string& writtenName);

// Written names for one folder's entries, given in the order that decides
// their numbering (see UsageText): a name that occurs once stays as it is; an
// empty name is written "~"; names that occur more than once become NAME~1,
// NAME~2, ..., skipping any that another entry's name already takes. The
// result has one distinct name per entry, in the order given.
std::vector<std::string> DistinctNames(std::vector<std::string> escapedNames);

}  // namespace host
}  // namespace lumenhall
