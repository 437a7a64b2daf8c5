// Another SSDP listener on the client host, bound the way media servers bind port 1900 (any
// address, SO_REUSEADDR), for tests that show the control point shares the port.
#pragma once

#include <cstdint>

namespace lumenhall {

class PortSquatter {
 public:
  PortSquatter();
  ~PortSquatter();
  PortSquatter(const PortSquatter&) = delete;
  PortSquatter& operator=(const PortSquatter&) = delete;
  bool Bound() const { return bound_; }

 private:
  intptr_t socket_;
  bool bound_ = false;
};

}  // namespace lumenhall
