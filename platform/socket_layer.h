// The system's socket layer, held for as long as the object lives. Windows needs it started
// (version 2.0) before any socket call and cleaned up after the last; each holder counts once
// with the system. Elsewhere there is nothing to start.
#pragma once

namespace lumenhall {

class SocketLayer {
 public:
  SocketLayer();
  ~SocketLayer();
  SocketLayer(const SocketLayer&) = delete;
  SocketLayer& operator=(const SocketLayer&) = delete;

  // False when the system refused to start it; then no socket call may be made.
  bool Started() const { return started_; }

 private:
  bool started_;
};

}  // namespace lumenhall
