// The test network fixture under Wine. The network is the driver's (LUMENHALL_TESTNET names it),
// and the whole process runs in its client namespace already, with a wineserver of its own there
// (tools/wine-testnet). tools/testnet and the other Linux commands run through /bin/sh started
// with CreateProcessW; Wine neither waits for a Linux program's end nor passes its exit status
// back, so the script writes its output and, last, its status to files that the fixture reads.
#include <windows.h>
#include <winioctl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "tests/network/test_network.h"

namespace lumenhall {

namespace {

constexpr DWORD kShellWaitMs = 180000;  // the bound of one command (a server's start is 20 s)
constexpr DWORD kShellPollMs = 10;

std::atomic<int> commandCount{0};

// A name part no other process uses: Wine's process ids count per wineserver, and the suites
// that run at once under their own wineservers get the same ones.
const std::string& ProcessToken() {
  static const std::string token = [] {
    std::random_device random;
    char text[40];
    std::snprintf(text, sizeof text, "%lu-%08x%08x", GetCurrentProcessId(), random(), random());
    return std::string(text);
  }();
  return token;
}

// One word for sh, whatever it holds.
std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::wstring Wide(const std::string& utf8) {
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring wide(length > 0 ? length : 1, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], length);
  wide.resize(wcslen(wide.c_str()));
  return wide;
}

// A Linux path as this process opens it.
std::string Local(const std::string& linuxPath) { return "Z:" + linuxPath; }

std::string ReadWhole(const std::string& linuxPath) {
  std::ifstream stream(Local(linuxPath), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Runs `commands` with /bin/sh in this process's namespace; their exit status (-1 when the
// shell did not end in time), their standard output in *out. What they
// write to standard error goes to this process's.
int RunShell(const std::string& commands, std::string* out) {
  const std::string base = "/tmp/lh-wine-command-" + ProcessToken() + "-" +
                           std::to_string(commandCount++);
  const std::string script = base + ".sh", output = base + ".out", errors = base + ".err",
                    status = base + ".status";
  {
    std::ofstream file(Local(script), std::ios::binary);
    file << "export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\n";
    if (const char* state = std::getenv("TESTNET_STATE"))
      file << "export TESTNET_STATE=" << ShellQuote(state) << "\n";
    file << "exec </dev/null >" << ShellQuote(output) << " 2>" << ShellQuote(errors) << "\n"
         << commands << "\n"
         << "echo $? >" << ShellQuote(status) << ".part && mv " << ShellQuote(status) << ".part "
         << ShellQuote(status) << "\n";
    if (!file) return -1;
  }
  // Wine hands a Linux program its arguments as written here: the script's Linux path.
  std::wstring commandLine = L"/bin/sh " + Wide(script);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  int result = -1;
  if (CreateProcessW(L"Z:\\bin\\sh", &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                     nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // The handle of a Linux program is signalled at its start already: the status file,
    // moved into place as the script's last step, is what tells its end.
    const std::wstring statusFile = Wide(Local(status));
    for (DWORD waited = 0; waited < kShellWaitMs; waited += kShellPollMs) {
      if (GetFileAttributesW(statusFile.c_str()) != INVALID_FILE_ATTRIBUTES) break;
      Sleep(kShellPollMs);
    }
    std::string code = ReadWhole(status);
    if (!code.empty()) result = std::atoi(code.c_str());
  } else {
    std::fprintf(stderr, "CreateProcessW of /bin/sh failed: error %lu\n", GetLastError());
  }
  std::string text = ReadWhole(errors);
  if (!text.empty()) std::fprintf(stderr, "%s", text.c_str());
  if (out != nullptr) *out = ReadWhole(output);
  for (const std::string& file : {script, output, errors, status}) DeleteFileW(Wide(Local(file)).c_str());
  return result;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

int TestNetwork::RunTool(const std::vector<std::string>& arguments, std::string* out) {
  std::string commands = ShellQuote(LUMENHALL_TESTNET_TOOL);
  for (const std::string& argument : arguments) commands += " " + ShellQuote(argument);
  return RunShell(commands, out);
}

bool TestNetwork::ServerInstalled(const std::string& kind) {
  std::string program = kind == "minidlna" ? "minidlnad" : kind;
  return RunShell("command -v " + ShellQuote(program) + " >/dev/null", nullptr) == 0;
}

TestNetwork::TestNetwork() {
  const char* name = std::getenv("LUMENHALL_TESTNET");
  if (name == nullptr || *name == '\0') {
    reason_ = "under Wine the test network is the driver's: run the suite through "
              "tests/windows/run-network-suite (it sets LUMENHALL_TESTNET)";
    return;
  }
  name_ = name;
  available_ = true;
}

// The network, the Wine prefix and this process go with the driver's `tools/testnet down`.
TestNetwork::~TestNetwork() {
  if (available_) StopServers();
}

bool TestNetwork::EnterClient() {
  if (!available_) return false;
  std::string check = "[ \"$(ip netns identify)\" = \"$(" + ShellQuote(LUMENHALL_TESTNET_TOOL) +
                      " netns " + ShellQuote(name_) + " client)\" ]";
  if (RunShell(check, nullptr) == 0) return true;
  std::fprintf(stderr, "this process does not run in the client namespace of %s "
               "(start it with tools/wine-testnet)\n", name_.c_str());
  return false;
}

void TestNetwork::LeaveClient() {}

TemporaryFolder::TemporaryFolder() {
  std::string out;
  if (RunShell("mktemp -d /tmp/lh-media-XXXXXX", &out) == 0) path_ = Trimmed(out);
}

TemporaryFolder::~TemporaryFolder() {
  if (!path_.empty()) RunShell("rm -rf -- " + ShellQuote(path_), nullptr);
}

// Wine looks for a file of another case before it makes one, a search of the whole folder each
// time: the copies are made by tee on the Linux side, from one file written here.
bool TemporaryFolder::WriteEach(const std::vector<std::string>& relatives,
                                const std::string& content) const {
  const std::string source = ".write-each-source", list = ".write-each-names";
  std::string names;
  for (const std::string& relative : relatives) {
    if (relative.find('\n') != std::string::npos) return false;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(LocalPath(relative)).parent_path(),
                                        error);
    names += relative + "\n";
  }
  if (!Write(source, content) || !Write(list, names)) return false;
  const std::string commands =
      "cd " + ShellQuote(path_) + " && xargs -d '\\n' -a " + ShellQuote(list) +
      " sh -c 'tee -- \"$@\" <\"$0\" >/dev/null' " + ShellQuote(source) + " && rm -f " +
      ShellQuote(source) + " " + ShellQuote(list);
  return RunShell(commands, nullptr) == 0;
}

std::string TemporaryFolder::LocalPath(const std::string& relative) const {
  return Local(path_ + "/" + relative);
}

bool TemporaryFolder::WriteSparse(const std::string& relative, int64_t size,
                                  const std::string& tail) const {
  HANDLE file = CreateFileW(Wide(LocalPath(relative)).c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD ignored = 0;
  // Wine's files are sparse where the Linux file system is; Windows needs the request.
  DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
  LARGE_INTEGER end, tailAt;
  end.QuadPart = size;
  tailAt.QuadPart = size - static_cast<int64_t>(tail.size());
  DWORD written = 0;
  bool done = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file) &&
              SetFilePointerEx(file, tailAt, nullptr, FILE_BEGIN) &&
              WriteFile(file, tail.data(), static_cast<DWORD>(tail.size()), &written, nullptr) &&
              written == tail.size();
  return CloseHandle(file) && done;
}

}  // namespace lumenhall
