// Setting and clearing environment variables in tests, in the C runtime of either system.
#pragma once

#include <cstdlib>

namespace lumenhall::testing {

// 0 on success.
inline int SetEnvironment(const char* name, const char* value) {
#if defined(_WIN32)
  return _putenv_s(name, value);
#else
  return setenv(name, value, 1);
#endif
}

inline void ClearEnvironment(const char* name) {
#if defined(_WIN32)
  _putenv_s(name, "");  // an empty value removes the variable there
#else
  unsetenv(name);
#endif
}

}  // namespace lumenhall::testing
