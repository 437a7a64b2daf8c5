// The file-system driver that TavoFileSystemDriver_Create hands the host, and
// its one volume.
#pragma once

#include <memory>

#include "framework/component_list_base.h"
#include "lumenhall/host.h"

namespace lumenhall {

class NetworkRoot;

// The volume's VolumeRefresh face. Overridden here and not in Volume, GetId
// and Refresh stay in this face's own table: on the Itanium layout a function
// that a class declares and that overrides only a secondary base's function
// takes a new entry at the end of the class's primary table, which the host
// would read as slots of the volume's own. A base of Volume and of nothing else,
// so destroying it through its virtual destructor destroys the whole volume.
class VolumeRefreshSide : public VolumeRefresh {
 public:
  uint32_t GetId() override { return kVolumeRefreshId; }
  // Applies the queued server arrivals and departures to the root folder; 0.
  int32_t Refresh() override;

 private:
  friend class Volume;
  VolumeRefreshSide() = default;
};

// The volume "Lumenhall Network". Each volume holds one reference on the
// process-wide network root from construction to destruction; every volume
// shows the same root folder. Its one component is its own VolumeRefresh side;
// destroying the volume through that side destroys the whole volume.
// No lock of its own: acquiring and releasing the root are serialised by
// NetworkRootLock; Refresh must not run on two threads at once.
class Volume : public ComponentListBase<NetworkVolume>, public VolumeRefreshSide {
 public:
  Volume();
  ~Volume();
  LUMENHALL_HOST_DESTRUCTOR(Volume)

  int32_t GetKind() override { return kNetworkVolumeKind; }
  const char16_t* GetName() override;
  FileSystemEntry* GetRootFolder() override { return rootHandle_; }

 private:
  friend class VolumeRefreshSide;

  NetworkRoot* root_ = nullptr;
  FileSystemEntry* rootHandle_ = nullptr;
};

// Owns its volume; registers no component.
class Driver : public ComponentListBase<FileSystemDriver> {
 public:
  Driver();
  // Destroys the volume first, then the (empty) component list.
  ~Driver() = default;
  LUMENHALL_HOST_DESTRUCTOR(Driver)

  int32_t GetVolumeCount() override { return volume_ != nullptr ? 1 : 0; }
  NetworkVolume* GetVolume(int32_t index) override { return index == 0 ? volume_.get() : nullptr; }

 private:
  std::unique_ptr<Volume> volume_;
};

}  // namespace lumenhall
