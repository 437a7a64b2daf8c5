// The file-system driver that TavoFileSystemDriver_Create hands the host, and
// its one volume.
#pragma once

#include "framework/component_list_base.h"
#include "lumenhall/host.h"

namespace lumenhall {

class NetworkRoot;

// The volume "Lumenhall Network". Each volume holds one reference on the
// process-wide network root from construction to destruction; every volume
// shows the same root folder. Its one component is its own VolumeRefresh side;
// destroying the volume through that side destroys the whole volume.
// No lock of its own: acquiring and releasing the root are serialised by
// NetworkRootLock; Refresh must not run on two threads at once.
class Volume final : public ComponentListBase<NetworkVolume>, public VolumeRefresh {
 public:
  Volume();
  ~Volume();
  LUMENHALL_HOST_DESTRUCTOR(Volume)

  int32_t GetKind() override { return kNetworkVolumeKind; }
  const char16_t* GetName() override;
  FileSystemEntry* GetRootFolder() override { return rootHandle_; }

  uint32_t GetId() override { return kVolumeRefreshId; }
  int32_t Refresh() override;

 private:
  NetworkRoot* root_ = nullptr;
  FileSystemEntry* rootHandle_ = nullptr;
};

// Owns its volume; registers no component.
class Driver final : public ComponentListBase<FileSystemDriver> {
 public:
  Driver();
  ~Driver();
  LUMENHALL_HOST_DESTRUCTOR(Driver)

  int32_t GetVolumeCount() override { return volume_ != nullptr ? 1 : 0; }
  NetworkVolume* GetVolume(int32_t index) override { return index == 0 ? volume_ : nullptr; }

 private:
  Volume* volume_ = nullptr;
};

}  // namespace lumenhall
