// nginx serving one folder on 127.0.0.1, started and stopped by a test: its
// own configuration, logs and temporary files in a folder of its own, one
// process, never a system service.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace lumenhall {

class NginxServer {
 public:
  // Serves root (an absolute folder) at http://127.0.0.1:Port()/. Started()
  // tells whether nginx is installed and answered within a few seconds.
  explicit NginxServer(const std::string& root);
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;
  // Stops the process it started (by its id) and removes its folder.
  ~NginxServer();

  bool Started() const { return started_; }
  uint16_t Port() const { return port_; }
  std::string Url(const std::string& path) const;

  static const char* Binary();

 private:
  bool StartOnce(const std::string& root);
  void Stop();

  std::string folder_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  bool started_ = false;
};

}  // namespace lumenhall
