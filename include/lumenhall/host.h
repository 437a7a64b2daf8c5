// The host contract: the exports of the module and the abstract interfaces
// through which a host drives every object the module hands out.
//
// Declarations only. The order of the virtual functions of each interface is
// part of the contract (a host built elsewhere calls them by slot), so never
// reorder, insert or remove one.
#pragma once

#include <cstdint>

namespace lumenhall {

class FileSystemDriver;

// ---------------------------------------------------------------------------
// Plug-in identification.

constexpr int32_t kPluginVersion = 0x10000;
constexpr int32_t kPluginInterfaceVersion = 3;
constexpr const char kPluginType[] = "TavoFSDriver";
constexpr const char kPluginName[] = "TavoOrbicast Indexing Service";

// ---------------------------------------------------------------------------
// Byte streams: how a host reads an item's content.

// What LastError reports about the last Read or Seek.
enum StreamError : int32_t {
  kStreamNone = 0,
  kStreamEndOfData = 2,        // end reached, or a position outside the data asked for
  kStreamFailed = 3,           // the file or network operation failed
  kStreamNotOpen = 6,          // no open file, request or underlying stream
  kStreamNotSupported = 7,     // size unknown, scheme not served, unknown origin
  kStreamSharingViolation = 11  // the file is locked or opened exclusively elsewhere
};

// Seek origins.
constexpr int32_t kSeekFromStart = 0;
constexpr int32_t kSeekFromCurrent = 1;
constexpr int32_t kSeekFromEnd = 2;

// The caller owns a stream and destroys it through the virtual destructor; a
// wrapping stream owns (and destroys) the stream below it.
class ByteStream {
 public:
  // Places up to count bytes in buffer: count unless the data ends or a failure
  // occurs first. 0 at the end of the data, -1 on failure.
  virtual int64_t Read(uint8_t* buffer, int64_t count) = 0;
  // Returns the new position, or -1 on failure.
  virtual int64_t Seek(int64_t offset, int32_t origin) = 0;
  // The StreamError of the last Read or Seek (or of construction before either).
  virtual int32_t LastError() = 0;
  virtual ~ByteStream() = default;
};

}  // namespace lumenhall

// ---------------------------------------------------------------------------
// The exports, by name with C linkage. All may be called at any time, in any
// order, from any thread; none but the factory and the self-test has an effect.

extern "C" {

int32_t TAVO_PLUGIN_GetVersion();           // kPluginVersion
int32_t TAVO_PLUGIN_GetInterfaceVersion();  // kPluginInterfaceVersion
// One and the same empty function under two names; the argument is ignored.
void TAVO_PLUGIN_SetInterfaceVersion(const void* hostArgument);
void TAVO_PLUGIN_SetVendorInformations(const void* hostArgument);
// Static texts that live as long as the module is loaded; never free them.
const char* TAVO_PLUGIN_GetPluginType();  // kPluginType
const char* TAVO_PLUGIN_GetPluginName();  // kPluginName
// A new driver, owned by the caller (destroy it through its virtual destructor).
lumenhall::FileSystemDriver* TavoFileSystemDriver_Create();
// Runs the control point stack's event loop for a moment; returns 0.
int32_t startMediaClientUPNPDevice();

}  // extern "C"

// The export signatures, for a host that resolves them by name.
using TavoGetVersionFunction = int32_t (*)();
using TavoSetArgumentFunction = void (*)(const void*);
using TavoGetTextFunction = const char* (*)();
using TavoCreateDriverFunction = lumenhall::FileSystemDriver* (*)();
using TavoSelfTestFunction = int32_t (*)();
