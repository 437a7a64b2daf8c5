// What the Windows files of the host program share: the conversions between the program's
// UTF-8 and the system's UTF-16 at each call, the system's words for an error, and the C
// runtime's descriptors for the system's handles.
#pragma once

#include <windows.h>

#include <string>

namespace lumenhall {
namespace host {

// UTF-16 of a UTF-8 text.
std::wstring Wide(const std::string& text);

// A zero-ended UTF-16 text in the code page (UTF-8 unless told); a null text is empty.
std::string Narrow(const wchar_t* text, UINT codePage = CP_UTF8);

// The system's own words for an error code, without the line end it adds.
std::string SystemErrorText(DWORD code);

// An open handle as a C runtime descriptor (which then owns it); -1 when that fails.
int Descriptor(HANDLE handle, int flags);

HANDLE HandleOf(int fd);

// Whether the handle is a regular file on a disk: no folder, no device, no pipe, no link.
bool IsRegularFile(HANDLE handle);

}  // namespace host
}  // namespace lumenhall
