// Sets the time zone for one test and puts the old one back.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "tests/support/environment.h"

namespace lumenhall::testing {

class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    Set(zone);
  }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;
  ~ZoneScope() {
    if (old_) {
      SetEnvironment("TZ", old_->c_str());
    } else {
      ClearEnvironment("TZ");
    }
    tzset();
  }

  // Moves to another zone within the scope.
  void Set(const char* zone) {
    SetEnvironment("TZ", zone);
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

}  // namespace lumenhall::testing
