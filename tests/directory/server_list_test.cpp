// Servers coming and going reach the root folder only on ApplyServerEvents, in order.
#include <algorithm>
#include <random>
#include <utility>

#include "directory/content_records.h"
#include "directory/root_folder_handle.h"
#include "directory/server_events.h"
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

// The folders of the root as ApplyServerEvents leaves them: (UDN, title) in the
// order of their creation. An arrival adds one, a departure removes every one
// of its UDN.
using Folders = std::vector<std::pair<std::string, std::string>>;

void Apply(Folders& folders, const ServerEvent& event) {
  const std::string udn = Utf8(event.record.GetServerUdn()->Text());
  if (event.arrived) {
    folders.emplace_back(udn, Utf8(event.record.GetTitle()->Text()));
    return;
  }
  folders.erase(std::remove_if(folders.begin(), folders.end(),
                               [&](const auto& folder) { return folder.first == udn; }),
                folders.end());
}

// However long the host waits between refreshes, the queue stays bounded and a
// refresh ends in the folders that applying every event would give, in their
// order: the model applies each event as it is pushed.
TEST(ServerEventQueueTest, StaysBoundedAndEndsWhereEveryEventWouldLead) {
  std::mt19937 random(29);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ServerEventQueue queue;
    Folders model, shown;
    size_t longest = 0;
    const int servers = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < 4000; ++i) {
      const std::string udn = "udn-" + std::to_string(random() % servers);
      const bool arrived = random() % 2 == 0;
      ServerEvent event{ServerRecord(udn, "title " + std::to_string(i)), arrived};
      Apply(model, event);
      queue.Push(event);
      longest = std::max(longest, queue.PendingCount());
      // Now and then a refresh; mostly the host is busy.
      if (random() % 1000 == 0 || i == 3999) {
        while (queue.Pop(event)) Apply(shown, event);
        ASSERT_EQ(shown, model) << "after event " << i;
      }
    }
    EXPECT_LE(longest, kMaxPendingServerEvents);
  }
}

// Up to the bound the queue is the plain sequence: a server that came and went
// between two refreshes is added and removed again, as each event says.
TEST(ServerEventQueueTest, UpToTheBoundEveryEventIsKeptInOrder) {
  ServerEventQueue queue;
  for (size_t i = 0; i < kMaxPendingServerEvents; ++i) {
    queue.Push(ServerEvent{ServerRecord("udn-1", "One"), i % 2 == 0});
  }
  EXPECT_EQ(queue.PendingCount(), kMaxPendingServerEvents);
  ServerEvent event;
  for (size_t i = 0; i < kMaxPendingServerEvents; ++i) {
    ASSERT_TRUE(queue.Pop(event));
    EXPECT_EQ(event.arrived, i % 2 == 0);
  }
  EXPECT_FALSE(queue.Pop(event));
}

// A server changing its LOCATION over and over while the host does not refresh:
// one refresh shows it once, under its latest name, and the observers hear of
// at most as many changes as the queue holds, not of every one.
TEST_F(ServerListTest, ManyChangesBetweenTwoRefreshesEndInTheLatestState) {
  MakeRoot();
  CountingObserver observer;
  SourceOf(root_)->Attach(&observer, nullptr);
  network_.Arrive("udn-busy", "Busy 0");
  network_.Arrive("udn-gone", "Gone");
  root_->ApplyServerEvents();
  const int before = observer.childrenChanged;
  for (int i = 1; i <= 5000; ++i) {
    network_.Leave("udn-busy");
    network_.Arrive("udn-busy", "Busy " + std::to_string(i));
    network_.Arrive("udn-brief-" + std::to_string(i), "Brief");
    network_.Leave("udn-brief-" + std::to_string(i));
  }
  network_.Leave("udn-gone");
  network_.Arrive("udn-new", "New");
  root_->ApplyServerEvents();
  EXPECT_EQ(ChildNames(root_), (std::vector<std::string>{"Busy 5000", "New"}));
  EXPECT_LE(static_cast<size_t>(observer.childrenChanged - before), kMaxPendingServerEvents);
  SourceOf(root_)->Detach(&observer);
}

}  // namespace
}  // namespace lumenhall
