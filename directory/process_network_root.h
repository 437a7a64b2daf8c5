// The one network root of the process and the handle that volumes give the
// host, both guarded by NetworkRootLock.
#pragma once

#include "platform/media_server_network/media_server_network.h"

namespace lumenhall {

class FileSystemEntry;
class NetworkRoot;

// Created by the first acquirer and destroyed with the last release; both
// under NetworkRootLock. The network is used only when the root is created
// (the process's own unless a test gives another); the root's Browse wait is
// read from the environment then.
NetworkRoot* AcquireNetworkRoot(MediaServerNetwork& network = ProcessMediaServerNetwork());
void ReleaseNetworkRoot();

// The root folder that volumes hand the host; null while no root exists.
FileSystemEntry* CurrentRootFolderHandle();

// Called by a root that ends: it is published no more. NetworkRootLock held
// (the root ends in the release of its last reference, which takes it).
void UnpublishNetworkRoot(NetworkRoot* root);

}  // namespace lumenhall
