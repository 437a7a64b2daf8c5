#include "plugin/driver.h"

#include "directory/network_root.h"

namespace lumenhall {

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

int32_t Volume::Refresh() {
  root_->ApplyServerEvents();
  return 0;
}

Driver::Driver() { volume_ = new Volume; }

Driver::~Driver() {
  delete volume_;
  volume_ = nullptr;
}

}  // namespace lumenhall
