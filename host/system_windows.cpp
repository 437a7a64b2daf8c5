// What the Windows files of the host program share (system_windows.h).
#include "host/system_windows.h"

#include <io.h>

namespace lumenhall {
namespace host {

std::wstring Wide(const std::string& text) {
  // MultiByteToWideChar fails on a length of zero, so empty text returns early.
  if (text.empty()) return std::wstring();
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
  return wide;
}

std::string Narrow(const wchar_t* text, UINT codePage) {
  if (text == nullptr || *text == 0) return std::string();
  // The length -1 makes the count include the ending zero: "abc" gives 4, and the resize below
  // leaves 3. A count of 1 is the zero alone, 0 a failure.
  int length = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return std::string();
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, text, -1, &narrow[0], length, nullptr, nullptr);
  narrow.resize(static_cast<size_t>(length - 1));
  return narrow;
}

std::string SystemErrorText(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer; LocalFree must release it.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 ? Narrow(text) : std::string();
  if (text != nullptr) LocalFree(text);
  // "Access is denied.\r\n" becomes "Access is denied", ready to stand inside a longer message.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(code) : message;
}

int Descriptor(HANDLE handle, int flags) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  // The handle is closed on failure too, so the caller must not use or close it after this call.
  if (fd < 0) CloseHandle(handle);
  return fd;
}

// The descriptor still owns the handle returned: close the descriptor, not the handle.
HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool IsRegularFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  // A link shows its reparse attribute only if the handle was opened with
  // FILE_FLAG_OPEN_REPARSE_POINT; otherwise the attributes are its target's.
  return GetFileType(handle) == FILE_TYPE_DISK &&
         GetFileInformationByHandle(handle, &information) != 0 &&
         (information.dwFileAttributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

}  // namespace host
}  // namespace lumenhall
