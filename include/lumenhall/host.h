// The host contract: the exports of the module and the abstract interfaces
// through which a host drives every object the module hands out.
//
// Declarations only. The order of the virtual functions of each interface is
// part of the contract (a host built elsewhere calls them by slot), so never
// reorder, insert or remove one.
//
// The real host is a 32-bit Windows program built with Microsoft's compiler, and
// it calls these tables by slot number. Rules that keep both sides in step:
// - No struct returned by value: the two compilers return structs differently at
//   every size. Results are integers and pointers; records go out through pointers.
// - No overloaded operation in an interface: Microsoft's compiler groups the
//   overloads of one name together in the table, out of declaration order.
// - Fixed-width integer types only (int32_t, int64_t, ...): long is 32 bits on
//   Windows and 64 on Linux.
// - No exception and no memory cross the boundary: each side has its own heap and
//   its own unwinder. Whoever made an object destroys it: the host through the
//   destructor slot, the module through DestroyObject below.
// - The destructor is one slot (see LUMENHALL_INTERFACE_DESTRUCTOR).
#pragma once

#include <cstdint>

// The destructor slot of every interface, in the layout of the compiler at hand.
//
// Microsoft's layout gives a virtual destructor one slot, the scalar deleting
// destructor: void* (uint32_t flags), thiscall, destroys the object, frees it
// when flags & 1, and returns this. The Itanium layout of g++ (Linux, and MinGW
// too) gives it two entries, which would move every later slot. So:
// - Linux: ordinary virtual destructors; the slot-order tests know the two entries.
// - MinGW: a stand-in virtual operation, ScalarDeletingDestructor, stands in the
//   destructor's place and the C++ destructor is protected and not virtual. Every
//   class that can be made implements the stand-in once, with
//   LUMENHALL_HOST_DESTRUCTOR(Class): one override serves all the interfaces it
//   derives from, and it destroys the object as that class, so each class that
//   is derived from again implements it anew (a class that forgets it would be
//   destroyed as its base). The module declares no virtual destructor there: its
//   two entries would stand before the slots that the classes add after the
//   interfaces' (AdoptComponents, MakeHandle, AddChild, ...).
// - A compiler of the Microsoft layout (a host, clang for i686-pc-windows-msvc):
//   ordinary virtual destructors are already that one slot.
#if defined(_WIN32) && !defined(_MSC_VER)
#define LUMENHALL_DESTRUCTOR_SLOT_STAND_IN 1
#else
#define LUMENHALL_DESTRUCTOR_SLOT_STAND_IN 0
#endif

#if LUMENHALL_DESTRUCTOR_SLOT_STAND_IN
#define LUMENHALL_INTERFACE_DESTRUCTOR(Interface)                  \
 public:                                                          \
  virtual void* ScalarDeletingDestructor(uint32_t flags) = 0;     \
                                                                  \
 protected:                                                       \
  ~Interface() = default;                                         \
                                                                  \
 public:
#define LUMENHALL_HOST_DESTRUCTOR(Class)                           \
  void* ScalarDeletingDestructor(uint32_t flags) override {      \
    if (flags & ::lumenhall::kDestroyAndFree) {                  \
      delete this;                                               \
    } else {                                                     \
      this->~Class();                                            \
    }                                                            \
    return this;                                                 \
  }
#else
#define LUMENHALL_INTERFACE_DESTRUCTOR(Interface) \
 public:                                         \
  virtual ~Interface() = default;
#define LUMENHALL_HOST_DESTRUCTOR(Class)
#endif

namespace lumenhall {

// The flag of the destructor slot that frees the object after destroying it.
constexpr uint32_t kDestroyAndFree = 1;

// Destroys and frees an object through the destructor slot of one of its
// interfaces, in either layout. Null does nothing.
template <typename Interface>
void DestroyObject(Interface* object) {
  if (object == nullptr) return;
#if LUMENHALL_DESTRUCTOR_SLOT_STAND_IN
  object->ScalarDeletingDestructor(kDestroyAndFree);
#else
  delete object;
#endif
}

// For std::unique_ptr<Interface, ObjectDeleter>.
struct ObjectDeleter {
  template <typename Interface>
  void operator()(Interface* object) const {
    DestroyObject(object);
  }
};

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

// The caller owns a stream and destroys it through the destructor slot; a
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
  LUMENHALL_INTERFACE_DESTRUCTOR(ByteStream)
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
// A new driver, owned by the caller (destroy it through its destructor slot).
lumenhall::FileSystemDriver* TavoFileSystemDriver_Create();
// Runs the control point stack's event loop for a moment; returns 0, or non-zero when
// the socket layer could not start.
int32_t startMediaClientUPNPDevice();

}  // extern "C"

// The export signatures, for a host that resolves them by name.
using TavoGetVersionFunction = int32_t (*)();
using TavoSetArgumentFunction = void (*)(const void*);
using TavoGetTextFunction = const char* (*)();
using TavoCreateDriverFunction = lumenhall::FileSystemDriver* (*)();
using TavoSelfTestFunction = int32_t (*)();

namespace lumenhall {

class Component;
class NotificationObserver;
class PropertyIterator;
class PropertySetIterator;

// ---------------------------------------------------------------------------
// Entries: every folder and item of the volume.

// Result codes of the entry operations that return one. 3, 6 and 7 have the
// values of the StreamError codes of the same names.
enum EntryResult : int32_t {
  kEntrySuccess = 0,
  kEntryFailed = 3,        // OpenStream could not build a stream for the entry
  kEntryNotOpen = 6,       // the entry has no content to open (folders)
  kEntryNotSupported = 7,  // the entry cannot answer at all (no inner entry to forward to)
  kEntryNotFound = 8       // the cursor does not hold a child of this entry
};

// A time stamp broken down into local time, as the host reads it (36 bytes).
struct EntryTime {
  int32_t milliseconds;  // always 0
  int32_t second;        // 0 to 59
  int32_t minute;        // 0 to 59
  int32_t hour;          // 0 to 23
  int32_t day;           // day of the month, 1 to 31
  int32_t month;         // 1 to 12
  int32_t year;          // the full year, e.g. 2005
  int32_t zone;          // local standard time minus UTC in whole hours, without daylight saving
  int32_t daylight;      // > 0 daylight saving time in effect, 0 not, < 0 unknown
};
static_assert(sizeof(EntryTime) == 36, "EntryTime is nine 32-bit fields");

// Children handed out by the enumeration stay owned by the entry; the caller
// owns what Clone and OpenStream return and destroys it through the virtual
// destructor. Texts returned belong to the entry and live as long as it does.
class FileSystemEntry {
 public:
  virtual FileSystemEntry* Clone() = 0;   // null when no copy could be made
  virtual const char16_t* GetName() = 0;  // never null
  virtual int64_t GetSize() = 0;          // -1: unknown
  virtual int32_t GetComponentCount() = 0;
  virtual Component* GetComponent(int32_t index) = 0;            // null outside 0 to count - 1
  virtual Component* FindComponent(uint32_t id) = 0;             // the last registered with that id
  virtual int32_t GetFirstChild(FileSystemEntry** cursor) = 0;   // null cursor: no children
  virtual int32_t GetNextChild(FileSystemEntry** cursor) = 0;    // null after the last child
  virtual int32_t EndEnumeration(FileSystemEntry** cursor) = 0;  // ends an enumeration early
  virtual int32_t OpenStream(ByteStream** stream) = 0;
  virtual int64_t GetContentLength() = 0;  // bytes; -1 unknown, 0 no content
  virtual int32_t GetModifiedTime(EntryTime* record) = 0;
  virtual int32_t GetAccessedTime(EntryTime* record) = 0;
  virtual int32_t GetCreatedTime(EntryTime* record) = 0;
  virtual int32_t IsFolder() = 0;  // 1 for entries that can have children, 0 for items
  LUMENHALL_INTERFACE_DESTRUCTOR(FileSystemEntry)
};

// An optional facility of an entry, found with FindComponent by identifier.
// Destroying a component that is part of a larger object destroys that object.
class Component {
 public:
  virtual uint32_t GetId() = 0;
  LUMENHALL_INTERFACE_DESTRUCTOR(Component)
};

// Component identifiers.
constexpr uint32_t kPropertySetListId = 0x10000001;
constexpr uint32_t kNotificationSourceId = 0x10000004;
// kVolumeRefreshId stands with the volume below.

// ---------------------------------------------------------------------------
// Notifications: how an entry tells observers that it changed.

// Notification types. Type lists are zero-ended arrays, so 0 is never a type.
enum NotificationType : int32_t {
  kSourceDestroyed = 1,   // the sender is going away; forget it
  kObserverAttached = 2,  // to the attaching observer only
  kObserverDetached = 3,  // to the detached observer only
  kChildrenChanged = 4,   // a child was added or removed, or the children were cleared
  kNotificationType5 = 5  // defined, never raised by the module; relayed like kChildrenChanged
};

// Lives only for the calls that deliver it: observers must not keep the pointer.
class Notification {
 public:
  LUMENHALL_INTERFACE_DESTRUCTOR(Notification)
  virtual int32_t GetType() = 0;
};

// Implemented by whoever watches entries, the host included.
class NotificationObserver {
 public:
  LUMENHALL_INTERFACE_DESTRUCTOR(NotificationObserver)
  // sender: the entry whose source delivers the notification. After
  // kSourceDestroyed neither the sender nor its source may be called again.
  virtual void OnNotify(Notification* notification, FileSystemEntry* sender) = 0;
};

// The host face of an entry's notification source (component kNotificationSourceId).
// The source does not own its observers.
class NotificationSourceInterface : public Component {
 public:
  // filter: zero-ended array of the types wanted; null or empty admits every
  // type. 1 attached; 0 not (already attached, or the source has no owner).
  virtual int32_t Attach(NotificationObserver* observer, const int32_t* filter) = 0;
  // 1 detached; 0 when the observer was not attached.
  virtual int32_t Detach(NotificationObserver* observer) = 0;
  // Zero-ended array of the types the source delivers at all; lives as long as the source.
  virtual const int32_t* GetPublishedTypes() = 0;
};

// ---------------------------------------------------------------------------
// Property sets: what an entry tells the host about its media object.

// Property identifiers; every value is a UTF-16 text.
constexpr int32_t kPropertyResourceUrl = 1;
constexpr int32_t kPropertyMimeType = 2;
constexpr int32_t kPropertyTitle = 3;
constexpr int32_t kPropertyCreator = 4;
constexpr int32_t kPropertySize = 11;   // content size in bytes as decimal text
constexpr int32_t kPropertyClass = 14;  // UPnP class text
// What PropertyIterator::GetKey answers past the end.
constexpr int32_t kPropertyKeyPastEnd = 36;

class PropertySet {
 public:
  virtual int32_t GetCount() = 0;
  // A new iterator owned by the caller, or null. The set must not change or
  // die while the iterator is in use: its texts are the set's own.
  virtual PropertyIterator* CreateIterator() = 0;
  // The text under key, or null; valid until that property changes or the set dies.
  virtual const char16_t* Get(int32_t key) = 0;
  LUMENHALL_INTERFACE_DESTRUCTOR(PropertySet)
};

// Walks a set in ascending order of identifier, skipping properties without text.
class PropertyIterator {
 public:
  virtual int32_t GetKey() = 0;            // kPropertyKeyPastEnd past the end
  virtual const char16_t* GetValue() = 0;  // null past the end
  virtual int32_t IsValid() = 0;           // 1 on a property, 0 past the end
  virtual int32_t Next() = 0;              // moves on, then answers IsValid
  LUMENHALL_INTERFACE_DESTRUCTOR(PropertyIterator)
};

// The component (kPropertySetListId) through which items and folders hand out
// their property sets. Destroying it destroys the entry it is part of.
class PropertySetList : public Component {
 public:
  // A new iterator over a deep copy of the entry's sets, owned by the caller;
  // its sets outlive the entry. Null when none could be made.
  virtual PropertySetIterator* CreateSetIterator() = 0;
  // The entry's own first set, valid while the entry lives; null when it has none.
  virtual PropertySet* GetFirstSet() = 0;
};

class PropertySetIterator {
 public:
  virtual PropertySet* GetCurrent() = 0;  // owned by the iterator; null past the end
  virtual int32_t IsValid() = 0;          // 1 on a set, 0 past the end
  virtual int32_t Next() = 0;             // moves one set on, then answers IsValid
  LUMENHALL_INTERFACE_DESTRUCTOR(PropertySetIterator)
};

}  // namespace lumenhall

namespace lumenhall {

class NetworkVolume;

// ---------------------------------------------------------------------------
// The driver and its volume: what TavoFileSystemDriver_Create hands the host.

// The component of a volume through which the host brings its list of server
// folders up to date.
constexpr uint32_t kVolumeRefreshId = 0x1000000d;

// The kind code every volume of this module reports.
constexpr int32_t kNetworkVolumeKind = 4;

// Owned by the host; destroying it destroys its volume.
class FileSystemDriver {
 public:
  virtual int32_t GetVolumeCount() = 0;                   // 1 while the driver has its volume
  virtual NetworkVolume* GetVolume(int32_t index) = 0;    // the volume for 0, else null
  virtual int32_t GetComponentCount() = 0;                // the driver registers none
  virtual Component* GetComponent(int32_t index) = 0;     // null outside 0 to count - 1
  virtual Component* FindComponent(uint32_t id) = 0;      // the last registered with that id
  LUMENHALL_INTERFACE_DESTRUCTOR(FileSystemDriver)
};

// Owned by its driver.
class NetworkVolume {
 public:
  virtual int32_t GetKind() = 0;           // kNetworkVolumeKind
  virtual const char16_t* GetName() = 0;   // the label, valid while the volume lives
  virtual int32_t GetComponentCount() = 0;
  virtual Component* GetComponent(int32_t index) = 0;
  virtual Component* FindComponent(uint32_t id) = 0;  // kVolumeRefreshId gives VolumeRefresh
  // The root folder shared by every volume of the process. No reference is
  // taken for the caller: it lives as long as the volume.
  virtual FileSystemEntry* GetRootFolder() = 0;
  LUMENHALL_INTERFACE_DESTRUCTOR(NetworkVolume)
};

// A component of the volume (kVolumeRefreshId); destroying it destroys the
// whole volume it belongs to.
class VolumeRefresh : public Component {
 public:
  // Adds the folders of servers that appeared and removes those of servers that
  // left since the last call; server folders change only here. Returns 0.
  virtual int32_t Refresh() = 0;
};

}  // namespace lumenhall
