// Servers coming and going reach the root folder only on ApplyServerEvents, in order.
#include "directory/root_folder_handle.h"
#include "tests/directory/directory_fixture.h"

namespace lumenhall {
namespace {

using ServerListTest = DirectoryTest;

TEST_F(ServerListTest, EventsApplyInOrderAndReachObserversThroughTheHandle) {
  MakeRoot();
  // Observers of a handle in front of the root hear the root's changes.
  root_->AddReference();
  auto* handle = new RootFolderHandle(root_);
  CountingObserver observer;
  ASSERT_NE(SourceOf(handle), nullptr);
  SourceOf(handle)->Attach(&observer, nullptr);

  MediaServerDevice* music = stack_.NewDevice("udn-music", "Music Server");
  MediaServerDevice* photos = stack_.NewDevice("udn-photos", "Fotos Ünd Mehr");
  stack_.Arrive(music);
  stack_.Arrive(photos);
  EXPECT_TRUE(ChildNames(handle).empty()) << "nothing shows before the refresh";

  root_->ApplyServerEvents();
  EXPECT_EQ(ChildNames(handle), (std::vector<std::string>{"Fotos Ünd Mehr", "Music Server"}));
  EXPECT_EQ(observer.childrenChanged, 2);

  // Arriving and leaving between two refreshes: added and removed again.
  MediaServerDevice* brief = stack_.NewDevice("udn-brief", "Brief");
  stack_.Arrive(brief);
  stack_.Leave(brief);
  stack_.Leave(music);
  root_->ApplyServerEvents();
  EXPECT_EQ(ChildNames(handle), std::vector<std::string>{"Fotos Ünd Mehr"});
  EXPECT_EQ(observer.childrenChanged, 5);

  root_->ApplyServerEvents();
  EXPECT_EQ(observer.childrenChanged, 5) << "an empty queue changes nothing";

  SourceOf(handle)->Detach(&observer);
  delete handle;
  EXPECT_EQ(stack_.HeldReferences(music), 0) << "a departed server's table reference is dropped";
  EXPECT_EQ(stack_.HeldReferences(photos), 1) << "the device table holds the present one";
}

TEST_F(ServerListTest, EqualNamesAreTwoFoldersAndADepartureRemovesEveryBindingOfItsUdn) {
  MakeRoot();
  MediaServerDevice* first = stack_.NewDevice("udn-1", "Same Name");
  MediaServerDevice* second = stack_.NewDevice("udn-2", "Same Name");
  stack_.Arrive(first);
  stack_.Arrive(second);
  stack_.Arrive(first);  // announced again: a second binding of the same UDN
  root_->ApplyServerEvents();
  EXPECT_EQ(ChildNames(root_).size(), 3u);

  stack_.Leave(first);
  root_->ApplyServerEvents();
  EXPECT_EQ(ChildNames(root_), std::vector<std::string>{"Same Name"});
  EXPECT_EQ(stack_.HeldReferences(second), 1);

  stack_.Leave(second);
  root_->ApplyServerEvents();
  EXPECT_TRUE(ChildNames(root_).empty());
}

}  // namespace
}  // namespace lumenhall
