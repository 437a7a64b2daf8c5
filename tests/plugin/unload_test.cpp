// The module unloaded in the orders a host may use: before any driver, with a driver still
// alive, and not at all before the process exits. Each case runs in a process of its own
// (the module, once it made a driver, stays loaded until the process ends).
//
// Creating a driver starts the control point, which searches every multicast interface. So
// each case first moves its process into a network namespace of its own (only an
// unconfigured loopback in it): no datagram reaches any real network.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "lumenhall/host.h"
#include "tests/plugin/process_state.h"

namespace lumenhall {
namespace {

using testing::ThreadCount;

int DescriptorCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count;
}

bool Loaded() {
  void* module = dlopen(LUMENHALL_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (module == nullptr) return false;
  dlclose(module);
  return true;
}

TavoCreateDriverFunction Factory(void* module) {
  return module != nullptr ? reinterpret_cast<TavoCreateDriverFunction>(
                                 dlsym(module, "TavoFileSystemDriver_Create"))
                           : nullptr;
}

std::u16string Text(const char16_t* text) {
  return text ? std::u16string(text) : u"(null)";
}

class UnloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) {
      GTEST_SKIP() << "needs root, to run in a network namespace of its own";
    }
  }
};

TEST_F(UnloadTest, AModuleThatMadeNoDriverIsUnloadedAndLeavesNothing) {
  const int descriptors = DescriptorCount();
  const int threads = ThreadCount();
  for (int cycle = 0; cycle < 20; ++cycle) {
    void* module = dlopen(LUMENHALL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(Factory(module), nullptr) << dlerror();
    dlclose(module);
    ASSERT_FALSE(Loaded()) << "cycle " << cycle;
  }
  EXPECT_EQ(DescriptorCount(), descriptors);
  EXPECT_EQ(ThreadCount(), threads);
}

TEST_F(UnloadTest, UnloadWithALiveDriverReturnsAndTheDriverGoesOnWorking) {
  const int threads = ThreadCount();
  void* module = dlopen(LUMENHALL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  TavoCreateDriverFunction create = Factory(module);
  ASSERT_NE(create, nullptr) << dlerror();
  FileSystemDriver* driver = create();
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(dlclose(module), 0);
  ASSERT_TRUE(Loaded()) << "the module must stay while its driver lives";

  NetworkVolume* volume = driver->GetVolume(0);
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(Text(volume->GetName()), u"Lumenhall Network");
  EXPECT_EQ(Text(volume->GetRootFolder()->GetName()), u"Lumenhall Network");
  EXPECT_EQ(static_cast<VolumeRefresh*>(volume->FindComponent(kVolumeRefreshId))->Refresh(), 0);
  EXPECT_GT(ThreadCount(), threads) << "the control point thread runs";
  delete driver;
  EXPECT_EQ(ThreadCount(), threads) << "the last driver still ends the control point thread";

  // Loaded again, it is the same module, and it makes drivers as before.
  void* again = dlopen(LUMENHALL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  EXPECT_EQ(Factory(again), create);
  FileSystemDriver* second = Factory(again)();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetVolumeCount(), 1);
  delete second;
  dlclose(again);
  EXPECT_EQ(ThreadCount(), threads);
}

// Set in a child that exits with a live driver: what the driver holds is left on purpose.
bool exitingWithALiveDriver = false;

// How a child process that loads the module, makes a driver and exits ended: its exit status,
// or -1 when it had not ended after a minute (it is then killed).
int ExitWithALiveDriver(bool unloadFirst) {
  const pid_t child = fork();
  if (child == 0) {
    void* module = dlopen(LUMENHALL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    TavoCreateDriverFunction create = Factory(module);
    exitingWithALiveDriver = true;
    if (create == nullptr || create() == nullptr) _exit(2);
    if (unloadFirst) dlclose(module);
    std::exit(0);  // the exit-time handlers run with the driver and its thread alive
  }
  if (child < 0) return -2;
  int status = 0;
  for (int waited = 0; waited < 6000; ++waited) {
    if (waitpid(child, &status, WNOHANG) == child) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}

TEST_F(UnloadTest, TheProcessExitsWithALiveDriver) {
  // The exit-time handlers once raced with the control point thread's end; a few rounds show
  // a race that loses only sometimes.
  for (int round = 0; round < 5; ++round) {
    EXPECT_EQ(ExitWithALiveDriver(false), 0) << "round " << round << " (-1: hung)";
    EXPECT_EQ(ExitWithALiveDriver(true), 0) << "round " << round << ", unloaded first (-1: hung)";
  }
}

}  // namespace
}  // namespace lumenhall

// The leak checker's question at exit (under the sanitizers): not in such a child.
extern "C" __attribute__((visibility("default"))) int __lsan_is_turned_off() {
  return lumenhall::exitingWithALiveDriver ? 1 : 0;
}
