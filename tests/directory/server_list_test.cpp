// Servers coming and going reach the root folder only on ApplyServerEvents, in order.
#include "directory/root_folder_handle.h"
#include "tests/directory/directory_fixture.h"

namespace lumenhall {
namespace {

using ServerListTest = DirectoryTest;
using testing::TraceLinesSince;
using testing::TraceMark;

// Every applied event is expected to give one childrenChanged call. The counter is not reset, so
// it tells how many events took effect so far.
TEST_F(ServerListTest, EventsApplyInOrderAndReachObserversThroughTheHandle) {
  MakeRoot();
  // Observers of a handle in front of the root hear the root's changes.
  root_->AddReference();
  auto* handle = new RootFolderHandle(root_);
  CountingObserver observer;
  ASSERT_NE(SourceOf(handle), nullptr);
  SourceOf(handle)->Attach(&observer, nullptr);

  network_.Arrive("udn-music", "Music Server");
  network_.Arrive("udn-photos", "Fotos Ünd Mehr");
  EXPECT_TRUE(ChildNames(handle).empty()) << "nothing shows before the refresh";

  root_->ApplyServerEvents();
  // Name order, not arrival order: Fotos arrived second but is listed first.
  EXPECT_EQ(ChildNames(handle), (std::vector<std::string>{"Fotos Ünd Mehr", "Music Server"}));
  EXPECT_EQ(observer.childrenChanged, 2);

  // Arriving and leaving between two refreshes: added and removed again.
  size_t mark = TraceMark();
  network_.Arrive("udn-brief", "Brief");
  network_.Leave("udn-brief");
  network_.Leave("udn-music");
  root_->ApplyServerEvents();
  EXPECT_EQ(ChildNames(handle), std::vector<std::string>{"Fotos Ünd Mehr"});
  // Three more events on top of the earlier 2. The brief server's arrival and departure are not
  // cancelled against each other, though the child list never shows them.
  EXPECT_EQ(observer.childrenChanged, 5);
  EXPECT_EQ(
      TraceLinesSince(mark),
      (std::vector<std::string>{
          "server: dropped udn-brief: left the network (http://127.0.0.1:1/description.xml)",
          "server: dropped udn-music: left the network (http://127.0.0.1:1/description.xml)"}));

  root_->ApplyServerEvents();
  EXPECT_EQ(observer.childrenChanged, 5) << "an empty queue changes nothing";

  // Detaching goes through the handle, so it has to come before the delete.
  SourceOf(handle)->Detach(&observer);
  delete handle;
}

TEST_F(ServerListTest, EqualNamesAreTwoFoldersAndADepartureRemovesEveryBindingOfItsUdn) {
  MakeRoot();
  network_.Arrive("udn-1", "Same Name");
  network_.Arrive("udn-2", "Same Name");
  network_.Arrive("udn-1", "Same Name");  // announced again: a second binding of the same UDN
  root_->ApplyServerEvents();
  EXPECT_EQ(ChildNames(root_).size(), 3u);

  network_.Leave("udn-1");
  root_->ApplyServerEvents();
  // One departure took two of the three bindings. The name that is left fits either UDN; only the
  // next step, where udn-2 leaves and the list is empty, shows whose it was.
  EXPECT_EQ(ChildNames(root_), std::vector<std::string>{"Same Name"});

  network_.Leave("udn-2");
  root_->ApplyServerEvents();
  EXPECT_TRUE(ChildNames(root_).empty());
}

// A refusal does not keep the server out of the list: the root still shows it, and the reason goes
// to the trace.
TEST_F(ServerListTest, AServerWithoutContentDirectoryShowsAndIsTracedAsRefused) {
  MakeRoot();
  // Taken before the arrival, since the trace file also holds the lines of tests that ran earlier
  // in this process.
  size_t mark = TraceMark();
  network_.Arrive("udn-x", "Printer", false);
  root_->ApplyServerEvents();
  EXPECT_EQ(ChildNames(root_), std::vector<std::string>{"Printer"});
  EXPECT_EQ(TraceLinesSince(mark),
            std::vector<std::string>{"server: refused udn-x: no ContentDirectory service, "
                                     "nothing to browse (http://127.0.0.1:1/description.xml)"});
}

}  // namespace
}  // namespace lumenhall
