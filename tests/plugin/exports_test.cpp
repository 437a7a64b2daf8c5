// Loads the built module as a host does, by path, and resolves every export by name.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lumenhall/host.h"
#include "tests/plugin/process_state.h"

namespace {

using lumenhall::testing::SocketCount;
using lumenhall::testing::ThreadCount;

// Keeps one loaded module for all tests, together with the thread and socket counts from before
// the load.
class ModuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Counted before dlopen, because the module's static initialisers run inside that call.
    threadsBeforeLoad_ = ThreadCount();
    socketsBeforeLoad_ = SocketCount();
    module_ = dlopen(LUMENHALL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
  }
  static void TearDownTestSuite() {
    if (module_ != nullptr) dlclose(module_);
  }

  // A missing export is recorded as a failure but does not stop the test: the caller gets null and
  // must assert on it before calling.
  template <typename Function>
  static Function Resolve(const char* name) {
    void* symbol = dlsym(module_, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<Function>(symbol);
  }

  static void* module_;
  static int threadsBeforeLoad_;
  static int socketsBeforeLoad_;
};

void* ModuleTest::module_ = nullptr;
int ModuleTest::threadsBeforeLoad_ = 0;
int ModuleTest::socketsBeforeLoad_ = 0;

// The later tests have not run yet in the declared order, so a difference here comes from the load
// alone.
TEST_F(ModuleTest, LoadingStartsNoThreadAndOpensNoSocket) {
  EXPECT_EQ(ThreadCount(), threadsBeforeLoad_);
  EXPECT_EQ(SocketCount(), socketsBeforeLoad_);
}

TEST_F(ModuleTest, QueriesAnswerTheirConstantsWhateverTheHostSaid) {
  auto getVersion = Resolve<TavoGetVersionFunction>("TAVO_PLUGIN_GetVersion");
  auto getInterface = Resolve<TavoGetVersionFunction>("TAVO_PLUGIN_GetInterfaceVersion");
  auto setInterface = Resolve<TavoSetArgumentFunction>("TAVO_PLUGIN_SetInterfaceVersion");
  auto setVendor = Resolve<TavoSetArgumentFunction>("TAVO_PLUGIN_SetVendorInformations");
  auto getType = Resolve<TavoGetTextFunction>("TAVO_PLUGIN_GetPluginType");
  auto getName = Resolve<TavoGetTextFunction>("TAVO_PLUGIN_GetPluginName");
  ASSERT_TRUE(getVersion && getInterface && setInterface && setVendor && getType && getName);

  EXPECT_EQ(reinterpret_cast<void*>(setInterface), reinterpret_cast<void*>(setVendor))
      << "one empty function under two names";

  // The first pointers are kept because the loop checks two things: the text, by its characters,
  // and that its address does not change.
  const char* type = getType();
  const char* name = getName();
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(getVersion(), 0x10000);
    EXPECT_EQ(getInterface(), 3);
    EXPECT_STREQ(getType(), "TavoFSDriver");
    EXPECT_STREQ(getName(), "TavoOrbicast Indexing Service");
    EXPECT_EQ(getType(), type) << "the same static text on every call";
    EXPECT_EQ(getName(), name);
    // Round 0 asks before any setter has run, rounds 1 and 2 after. The values 7, 8 and 9 are no
    // valid addresses, so the function must not read through its argument.
    setInterface(reinterpret_cast<const void*>(intptr_t{round + 7}));
    setVendor("some vendor");
    setVendor(nullptr);
  }
}

// What body wrote to standard output, which is a temporary file meanwhile.
std::string CapturingStandardOutput(const std::function<void()>& body) {
  // Text buffered earlier goes to the real output first; otherwise it would end up in the capture.
  // The redirection holds for the whole process, so two captures must not overlap.
  std::fflush(stdout);
  char path[] = "/tmp/lumenhall-banner-XXXXXX";
  const int capture = mkstemp(path);
  if (capture < 0) {
    ADD_FAILURE() << "no temporary file";
    return "";
  }
  // The open descriptor keeps the file alive without its name, so nothing is left in /tmp even if
  // the test dies.
  unlink(path);
  const int savedStdout = dup(STDOUT_FILENO);
  dup2(capture, STDOUT_FILENO);
  body();
  // Has to happen while descriptor 1 still leads to the file, or buffered text would go to the
  // real output and be missing from the result.
  std::fflush(stdout);
  dup2(savedStdout, STDOUT_FILENO);
  close(savedStdout);

  // The upper limit of a capture; longer output would be cut. The largest here is 32 banners of 47
  // bytes, 1504 in all.
  std::string printed(64 * 1024, '\0');
  // pread names offset 0 because the descriptor shares its position with the redirected output,
  // which stands at the end after writing.
  const ssize_t length = pread(capture, &printed[0], printed.size(), 0);
  printed.resize(length > 0 ? static_cast<size_t>(length) : 0);
  close(capture);
  return printed;
}

const std::string kBanner = "Tavo ControlStack Control point Sample Client\r\n";

std::string Repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

TEST_F(ModuleTest, SelfTestPrintsItsBannerReturnsZeroAndLeavesNoThread) {
  auto selfTest = Resolve<TavoSelfTestFunction>("startMediaClientUPNPDevice");
  ASSERT_NE(selfTest, nullptr);
  int threadsBefore = ThreadCount();

  // Both start at a value other than the expected 0, so a zero can only come from the self-test.
  int result = -1;
  int secondResult = -1;
  const std::string printed = CapturingStandardOutput([&] {
    result = selfTest();
    secondResult = selfTest();  // the self-test can run again
  });

  EXPECT_EQ(result, 0);
  EXPECT_EQ(secondResult, 0);
  EXPECT_EQ(printed, Repeated(kBanner, 2));
  // Equal counts after two runs show that neither left a thread behind.
  EXPECT_EQ(ThreadCount(), threadsBefore);
}

// The exports may be called on any thread: self-tests that run at the same time
// each run and free a loop of their own.
TEST_F(ModuleTest, SelfTestsOnSeveralThreadsAtOnceEachRunTheirOwnLoop) {
  auto selfTest = Resolve<TavoSelfTestFunction>("startMediaClientUPNPDevice");
  ASSERT_NE(selfTest, nullptr);
  const int threadsBefore = ThreadCount();
  constexpr int kThreads = 8;
  constexpr int kRounds = 4;

  // Atomic because eight threads add to it. Failures are counted here and judged once, after all
  // threads have ended.
  std::atomic<int> zeros{0};
  const std::string printed = CapturingStandardOutput([&] {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        // All threads start together, so that their runs overlap.
        ++ready;
        while (ready < kThreads) std::this_thread::yield();
        for (int round = 0; round < kRounds; ++round) zeros += selfTest() == 0 ? 1 : 0;
      });
    }
    // The join belongs inside the captured body: a thread still printing after it would write to
    // the restored output.
    for (std::thread& thread : threads) thread.join();
  });

  EXPECT_EQ(zeros, kThreads * kRounds);
  // Equality with 32 banners in a row also rules out mixed ones, since a banner broken into by
  // another would change the text even at the same length.
  EXPECT_EQ(printed, Repeated(kBanner, kThreads * kRounds)) << "whole banners, one per run";
  EXPECT_EQ(ThreadCount(), threadsBefore);
}

}  // namespace
