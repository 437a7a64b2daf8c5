#include "platform/code_pages.h"

#include <windows.h>

namespace lumenhall {

namespace {

// The system code page named by our code page number, or false for one the system does not
// convert for us.
bool SystemCodePage(uint32_t codePage, UINT& system) {
  if (codePage == 0) {
    system = CP_ACP;
  } else if (codePage == 1) {
    system = CP_OEMCP;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Without flags, as the system converts by default: unmappable characters become the code
// page's default character, invalid input U+FFFD.
bool NarrowFromWideBySystem(uint32_t codePage, const char16_t* text, int32_t count,
                            std::string& out) {
  UINT system;
  if (!SystemCodePage(codePage, system)) return false;
  out.clear();
  if (count <= 0) return true;
  const wchar_t* wide = reinterpret_cast<const wchar_t*>(text);
  int size = WideCharToMultiByte(system, 0, wide, count, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  out.resize(static_cast<size_t>(size));
  return WideCharToMultiByte(system, 0, wide, count, &out[0], size, nullptr, nullptr) == size;
}

bool WideFromNarrowBySystem(uint32_t codePage, const char* text, int32_t count,
                            std::u16string& out) {
  UINT system;
  if (!SystemCodePage(codePage, system)) return false;
  out.clear();
  if (count <= 0) return true;
  int size = MultiByteToWideChar(system, 0, text, count, nullptr, 0);
  if (size <= 0) return false;
  out.resize(static_cast<size_t>(size));
  return MultiByteToWideChar(system, 0, text, count, reinterpret_cast<wchar_t*>(&out[0]),
                             size) == size;
}

}  // namespace lumenhall
