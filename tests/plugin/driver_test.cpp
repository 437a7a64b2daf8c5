// The driver and its volume as a host sees them: through the module loaded by
// path and the interfaces of the host contract only.
//
// Creating a driver starts the control point, which searches every multicast
// interface. So the test first moves itself into a network namespace of its own
// (only an unconfigured loopback in it): no datagram reaches any real network.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "lumenhall/host.h"
#include "tests/plugin/process_state.h"

namespace lumenhall {
namespace {

using testing::ThreadCount;

// A null name becomes readable text, so a comparison fails with a message instead of crashing.
std::u16string Text(const char16_t* text) { return text ? std::u16string(text) : u"(null)"; }

// Loads the module once for the whole suite and shares the create function between the tests. Each
// test makes and deletes its own drivers, and the module is unloaded only after the last of them.
class DriverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without root nothing is loaded and isolated_ stays false, so SetUp skips each test before it
    // looks at create_.
    if (geteuid() != 0) return;
    // unshare moves the calling thread only; threads started later from it inherit the new
    // namespace. It therefore has to precede the first driver, whose control point starts a
    // thread.
    isolated_ = unshare(CLONE_NEWNET) == 0;
    module_ = dlopen(LUMENHALL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    create_ = module_ ? reinterpret_cast<TavoCreateDriverFunction>(
                            dlsym(module_, "TavoFileSystemDriver_Create"))
                      : nullptr;
  }
  static void TearDownTestSuite() {
    if (module_ != nullptr) dlclose(module_);
  }
  void SetUp() override {
    if (!isolated_) GTEST_SKIP() << "needs root, to run in a network namespace of its own";
    ASSERT_NE(create_, nullptr) << dlerror();
  }

  static bool isolated_;
  static void* module_;
  static TavoCreateDriverFunction create_;
};

bool DriverTest::isolated_ = false;
void* DriverTest::module_ = nullptr;
TavoCreateDriverFunction DriverTest::create_ = nullptr;

TEST_F(DriverTest, DriverAndVolumeAnswerAsTheContractSays) {
  FileSystemDriver* driver = create_();
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->GetVolumeCount(), 1);
  NetworkVolume* volume = driver->GetVolume(0);
  ASSERT_NE(volume, nullptr);
  // An index on either side of the valid range gives null.
  EXPECT_EQ(driver->GetVolume(1), nullptr);
  EXPECT_EQ(driver->GetVolume(-1), nullptr);
  EXPECT_EQ(driver->GetComponentCount(), 0);
  EXPECT_EQ(driver->GetComponent(0), nullptr);
  // The refresh component belongs to the volume, so the driver does not find it under the same id.
  EXPECT_EQ(driver->FindComponent(kVolumeRefreshId), nullptr);

  EXPECT_EQ(volume->GetKind(), 4);
  EXPECT_EQ(Text(volume->GetName()), u"Lumenhall Network");
  EXPECT_EQ(volume->GetComponentCount(), 1);
  Component* refresh = volume->FindComponent(kVolumeRefreshId);
  ASSERT_NE(refresh, nullptr);
  EXPECT_EQ(volume->GetComponent(0), refresh);
  EXPECT_EQ(volume->GetComponent(1), nullptr);
  EXPECT_EQ(refresh->GetId(), kVolumeRefreshId);
  EXPECT_EQ(static_cast<VolumeRefresh*>(refresh)->Refresh(), 0);

  FileSystemEntry* root = volume->GetRootFolder();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Text(root->GetName()), u"Lumenhall Network");
  EXPECT_EQ(root->IsFolder(), 1);
  // The cursor starts as a non-null value that is never dereferenced, so the null found below
  // proves that GetFirstChild wrote it.
  FileSystemEntry* cursor = reinterpret_cast<FileSystemEntry*>(1);
  EXPECT_EQ(root->GetFirstChild(&cursor), 0);
  EXPECT_EQ(cursor, nullptr) << "no servers in an empty network";
  // The host deletes the driver alone; the volume, component and root obtained through it are not
  // deleted here.
  delete driver;
}

TEST_F(DriverTest, DriversShareOneRootAndTheLastOneStopsTheControlPoint) {
  // Taken before the first driver exists, as the number to which the process must return.
  int threadsBefore = ThreadCount();
  FileSystemDriver* first = create_();
  FileSystemDriver* second = create_();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  FileSystemEntry* root = first->GetVolume(0)->GetRootFolder();
  EXPECT_EQ(second->GetVolume(0)->GetRootFolder(), root);
  EXPECT_GT(ThreadCount(), threadsBefore) << "the control point thread runs";

  // The root is read again after this delete: it must outlive the driver through which it was
  // obtained for as long as another driver remains.
  delete first;
  EXPECT_EQ(Text(root->GetName()), u"Lumenhall Network") << "the second driver keeps the root";
  EXPECT_EQ(second->GetVolume(0)->GetRootFolder(), root);
  delete second;
  // The count is compared straight after the delete, without waiting, so the delete itself must
  // have ended the thread.
  EXPECT_EQ(ThreadCount(), threadsBefore) << "stopped and joined with the last driver";
}

TEST_F(DriverTest, VolumesComeAndGoOnSeveralThreads) {
  int threadsBefore = ThreadCount();
  // With this driver alive, none of the 20 made below (4 threads times 5 rounds) is the last, so
  // they come and go beside a running control point.
  FileSystemDriver* keeper = create_();  // discovery runs throughout
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this] {
      for (int round = 0; round < 5; ++round) {
        FileSystemDriver* driver = create_();
        // Refresh runs while other threads create and delete their drivers, so the shared root is
        // used from several sides at once.
        static_cast<VolumeRefresh*>(driver->GetVolume(0)->FindComponent(kVolumeRefreshId))->Refresh();
        delete driver;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  delete keeper;
  // With the keeper gone each driver is both the first and the last, which makes three full starts
  // and stops.
  for (int round = 0; round < 3; ++round) delete create_();  // the root starts and stops again
  EXPECT_EQ(ThreadCount(), threadsBefore);
}

}  // namespace
}  // namespace lumenhall
