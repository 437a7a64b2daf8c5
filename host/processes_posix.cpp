// This process and the programs it starts, on Linux: its arguments and environment, its own
// path from /proc, libraries loaded with dlopen, programs started with fork and exec.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/processes.h"

namespace lumenhall {
namespace host {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void SetEnvironment(const std::string& name, const std::string& value) {
  // The final 1 replaces a value the variable already has.
  setenv(name.c_str(), value.c_str(), 1);
}

const char kModuleFileName[] = "liblumenhall.so";

void* OpenLibrary(const std::string& path, std::string* error) {
  // RTLD_NOW resolves the library's undefined functions here, so a missing one fails this load and
  // not a later call. RTLD_LOCAL keeps its symbols from libraries loaded afterwards.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    *error = reason != nullptr ? reason : "cannot load";
    // The loader's reason starts with the path, which the message names already.
    if (error->rfind(path + ": ", 0) == 0) error->erase(0, path.size() + 2);
  }
  return library;
}

void* LibrarySymbol(void* library, const char* name) {
  return dlsym(library, name);
}

void CloseLibrary(void* library) {
  dlclose(library);
}

std::string OwnExecutablePath(const char* argv0) {
  // readlink adds no terminating zero, so the string is built from the returned length.
  std::vector<char> buffer(PATH_MAX + 1);
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return argv0 != nullptr ? argv0 : "";
  return std::string(buffer.data(), static_cast<size_t>(length));
}

bool ProgramOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t colon = folders.find(':', start);
    if (colon == std::string::npos) colon = folders.size();
    std::string folder = folders.substr(start, colon - start);
    // An empty entry in PATH, as in "/bin::/usr/bin", means the current folder. An unset PATH
    // becomes one such entry.
    if (folder.empty()) folder = ".";
    if (access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    start = colon + 1;
  }
  return false;
}

ProgramEnd RunProgramWith(const std::vector<std::string>& command, const std::string& argument) {
  ProgramEnd end;
  // Made before the fork: the child only calls exec.
  std::vector<char*> arguments;
  // The array borrows the strings' own buffers, so command and argument must stay unchanged until
  // exec. command needs at least one word: were it empty, argument would be taken as the program.
  for (const std::string& word : command) arguments.push_back(const_cast<char*>(word.c_str()));
  arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  pid_t child = fork();
  if (child < 0) {
    end.error = strerror(errno);
    return end;
  }
  if (child == 0) {
    // execvp returns just on failure, so the lines after it run only when the program could not
    // start.
    execvp(arguments[0], arguments.data());
    std::fprintf(stderr, "lumenhall: %s: cannot start: %s\n", arguments[0], strerror(errno));
    // _exit skips the flushing that exit does; otherwise output buffered before the fork could be
    // written twice. The parent sees status 127 with error left empty.
    _exit(127);
  }
  int status = 0;
  // A signal handled during the wait ends waitpid early with EINTR. Without the repeat, status
  // would still be 0 and read as a successful exit while the program runs on.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A program ended by a signal leaves exitStatus at -1; one that exits by itself leaves signal at
  // 0.
  if (WIFEXITED(status)) end.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  end.interrupted = end.signal == SIGINT;
  return end;
}

}  // namespace host
}  // namespace lumenhall
