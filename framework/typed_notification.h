// The one kind of notification the module raises.
#pragma once

#include <cstdint>

#include "lumenhall/host.h"

namespace lumenhall {

// Built on the raiser's stack for the calls that deliver it.
class TypedNotification : public Notification {
 public:
  LUMENHALL_HOST_DESTRUCTOR(TypedNotification)
  explicit TypedNotification(int32_t type) : type_(type) {}
  int32_t GetType() override { return type_; }

 private:
  int32_t type_;
};

}  // namespace lumenhall
