#include "plugin/driver.h"

#include "directory/network_root.h"

namespace lumenhall {

int32_t VolumeRefreshSide::Refresh() {
  // Sound: this face is only ever the base of a Volume (only Volume constructs one).
  static_cast<Volume&>(*this).root_->ApplyServerEvents();
  return 0;
}

Volume::Volume() {
  root_ = AcquireNetworkRoot();
  rootHandle_ = CurrentRootFolderHandle();
  AddComponent(static_cast<VolumeRefresh*>(this));
}

Volume::~Volume() {
  // Our own side is no component to destroy: it is this object.
  RemoveComponent(static_cast<VolumeRefresh*>(this));
  ReleaseNetworkRoot();
  root_ = nullptr;
  rootHandle_ = nullptr;
}

const char16_t* Volume::GetName() { return root_->Label(); }

Driver::Driver() : volume_(std::make_unique<Volume>()) {}

}  // namespace lumenhall
