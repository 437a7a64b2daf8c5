/*
 * Turns an errno value into the generic category's message, first letter lowered, or a numbered
 * text when that is empty.
 */
#include <system_error>

#include "platform/ascii.h"
#include "platform/http/socket_error.h"

namespace lumenhall {

std::string SocketErrorText(long code) {
  std::string text = std::error_code(static_cast<int>(code), std::generic_category()).message();
  if (text.empty()) return "system error " + std::to_string(code);
  text[0] = AsciiLower(text[0]);
  return text;
}

}  // namespace lumenhall
