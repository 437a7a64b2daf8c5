#include "platform/code_pages.h"

namespace lumenhall {

// Every system we support on this side has UTF-8 as its narrow encoding.
bool NarrowFromWideBySystem(uint32_t, const char16_t*, int32_t, std::string&) { return false; }

bool WideFromNarrowBySystem(uint32_t, const char*, int32_t, std::u16string&) { return false; }

}  // namespace lumenhall
