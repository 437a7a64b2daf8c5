/*
 * Runs nginx as a child process with a configuration written into a fresh temporary folder. The
 * constructor makes the folder and tries a few starts; a start picks a port, writes the
 * configuration, forks, and polls the port until it accepts a connection. The child's id is kept
 * in pid_ only until the child has been reaped, so stopping twice does no harm. Destruction stops
 * the child before it deletes the folder the child writes to.
 */
#include "tests/support/nginx_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/wait_time.h"
#include "tests/support/loopback.h"

namespace lumenhall {
namespace {

constexpr int kAttempts = 3;
constexpr uint32_t kReadyWaitMs = 5000;

bool Accepts(uint16_t port) {
  int s = ConnectToLoopback(port);
  if (s < 0) return false;
  close(s);
  return true;
}

}  // namespace

const char* NginxServer::Binary() {
  for (const char* path : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return nullptr;
}

NginxServer::NginxServer(const std::string& root) {
  if (Binary() == nullptr) return;
  char pattern[] = "/tmp/lumenhall-nginx-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  folder_ = pattern;
  // Another process can take the port between the probe and nginx's own bind, so each attempt
  // picks a new one.
  for (int attempt = 0; attempt < kAttempts && !started_; ++attempt) started_ = StartOnce(root);
}

NginxServer::~NginxServer() {
  Stop();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

std::string NginxServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool NginxServer::StartOnce(const std::string& root) {
  port_ = FreeLoopbackPort();
  if (port_ == 0) return false;
  const std::string config = folder_ + "/nginx.conf";
  {
    // The inner block closes the stream, so the configuration is on file before the child reads
    // it.
    std::ofstream out(config);
    // Without a daemon or a master process, the forked child is itself the server, so kill and
    // waitpid on pid_ reach it.
    out << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        << "pid " << folder_ << "/nginx.pid;\n"
        << "error_log " << folder_ << "/error.log;\n"
        << "events { worker_connections 64; }\n"
        << "http {\n"
        << "  access_log off;\n"
        << "  sendfile on;\n"
        << "  client_body_temp_path " << folder_ << "/body;\n"
        << "  proxy_temp_path " << folder_ << "/proxy;\n"
        << "  fastcgi_temp_path " << folder_ << "/fastcgi;\n"
        << "  uwsgi_temp_path " << folder_ << "/uwsgi;\n"
        << "  scgi_temp_path " << folder_ << "/scgi;\n"
        << "  types { application/octet-stream bin; }\n"
        << "  server {\n"
        << "    listen 127.0.0.1:" << port_ << ";\n"
        << "    root " << root << ";\n"
        << "  }\n"
        << "}\n";
  }
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const std::string log = folder_ + "/error.log";
    execl(Binary(), "nginx", "-p", folder_.c_str(), "-e", log.c_str(), "-c", config.c_str(),
          static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit skips the exit handlers and stream buffers copied from
    // the test process.
    _exit(127);
  }
  pid_ = pid;
  const auto deadline = DeadlineAfter(kReadyWaitMs);
  while (MillisecondsLeft(deadline) > 0) {
    if (Accepts(port_)) return true;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;  // ended: the port was taken, or nginx refused the configuration
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Stop();
  return false;
}

void NginxServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status;
  // 250 polls 20 ms apart give nginx about 5 seconds to end before SIGKILL.
  for (int i = 0; i < 250; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace lumenhall
