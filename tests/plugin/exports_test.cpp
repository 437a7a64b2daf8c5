// Loads the built module as a host does, by path, and resolves every export by name.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "lumenhall/host.h"
#include "tests/plugin/process_state.h"

namespace {

using lumenhall::testing::SocketCount;
using lumenhall::testing::ThreadCount;

class ModuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    threadsBeforeLoad_ = ThreadCount();
    socketsBeforeLoad_ = SocketCount();
    module_ = dlopen(LUMENHALL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
  }
  static void TearDownTestSuite() {
    if (module_ != nullptr) dlclose(module_);
  }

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

  const char* type = getType();
  const char* name = getName();
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(getVersion(), 0x10000);
    EXPECT_EQ(getInterface(), 3);
    EXPECT_STREQ(getType(), "TavoFSDriver");
    EXPECT_STREQ(getName(), "TavoOrbicast Indexing Service");
    EXPECT_EQ(getType(), type) << "the same static text on every call";
    EXPECT_EQ(getName(), name);
    setInterface(reinterpret_cast<const void*>(intptr_t{round + 7}));
    setVendor("some vendor");
    setVendor(nullptr);
  }
}

TEST_F(ModuleTest, SelfTestPrintsItsBannerReturnsZeroAndLeavesNoThread) {
  auto selfTest = Resolve<TavoSelfTestFunction>("startMediaClientUPNPDevice");
  ASSERT_NE(selfTest, nullptr);
  int threadsBefore = ThreadCount();

  std::fflush(stdout);
  char path[] = "/tmp/lumenhall-banner-XXXXXX";
  int capture = mkstemp(path);
  ASSERT_GE(capture, 0);
  int savedStdout = dup(STDOUT_FILENO);
  dup2(capture, STDOUT_FILENO);
  int result = selfTest();
  int secondResult = selfTest();  // the self-test can run again
  std::fflush(stdout);
  dup2(savedStdout, STDOUT_FILENO);
  close(savedStdout);

  std::string printed(256, '\0');
  printed.resize(pread(capture, &printed[0], printed.size(), 0));
  close(capture);
  unlink(path);

  EXPECT_EQ(result, 0);
  EXPECT_EQ(secondResult, 0);
  const std::string banner = "Tavo ControlStack Control point Sample Client\r\n";
  EXPECT_EQ(printed, banner + banner);
  EXPECT_EQ(ThreadCount(), threadsBefore);
}

}  // namespace
