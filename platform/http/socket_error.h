// The system's code for a failed socket call in the words people read ("connection
// refused"), the same on every system: errno values on POSIX, Winsock's codes on Windows
// (socket_error_posix.cpp, socket_error_windows.cpp).
#pragma once

#include <string>

namespace lumenhall {

// Lower case, no final stop; never empty.
std::string SocketErrorText(long code);

}  // namespace lumenhall
