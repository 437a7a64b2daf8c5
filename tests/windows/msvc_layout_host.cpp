// A host in the Microsoft layout: compiled by clang for i686-pc-windows-msvc, so its view of
// include/lumenhall/host.h (ordinary virtual destructors, one slot each; thiscall) is the one
// the real host's compiler has, and it cannot share the module's mistakes. It loads the DLL
// with LoadLibrary and drives it through host.h alone. No C++ runtime: no exceptions, no RTTI,
// and the little memory it needs comes from the process heap.
//   msvc_layout_host MODULE.dll PROBE.dll FILE [handle | unload]
// unload: frees the module while its driver lives, then drives and destroys the driver (makes a
// driver: run it in a test network of its own).
#include "lumenhall/channel.h"
#include "lumenhall/host.h"

extern "C" {
// The Windows calls are declared by hand with plain types of the same size on this 32-bit target.
// The __stdcall must stay: the called function removes its arguments from the stack, so another
// convention would unbalance it.
__declspec(dllimport) void* __stdcall LoadLibraryW(const wchar_t* name);
__declspec(dllimport) int __stdcall FreeLibrary(void* module);
__declspec(dllimport) void* __stdcall CreateThread(void* attributes, uint32_t stack,
                                                   uint32_t(__stdcall* start)(void*),
                                                   void* argument, uint32_t flags, uint32_t* id);
__declspec(dllimport) uint32_t __stdcall WaitForSingleObject(void* handle, uint32_t ms);
__declspec(dllimport) int __stdcall CloseHandle(void* handle);
__declspec(dllimport) void* __stdcall GetCurrentProcess();
__declspec(dllimport) int __stdcall TerminateProcess(void* process, uint32_t status);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) void* __stdcall GetProcessHeap();
__declspec(dllimport) void* __stdcall HeapAlloc(void* heap, uint32_t flags, uint32_t size);
__declspec(dllimport) int __stdcall HeapFree(void* heap, uint32_t flags, void* memory);
int printf(const char* format, ...);
int wcscmp(const wchar_t* a, const wchar_t* b);
int strcmp(const char* a, const char* b);
// What the vtables of abstract classes point at; never called by a correct module.
int _purecall() {
  printf("FAIL pure virtual call\n");
  return 0;
}
}

// size_t is unsigned int on this target, as the language requires for this parameter. The memory
// is not zeroed.
void* operator new(unsigned int size) {
  return HeapAlloc(GetProcessHeap(), 0, size);
}
// Serves objects that this program allocates. A delete on one of the module's objects goes through
// that object's destructor slot instead, so the module frees the memory with its own allocator.
void operator delete(void* memory) noexcept {
  HeapFree(GetProcessHeap(), 0, memory);
}
// The sized form that the compiler may choose when it knows the object's size. The heap keeps the
// size of a block itself, so the argument is not needed.
void operator delete(void* memory, unsigned int) noexcept {
  HeapFree(GetProcessHeap(), 0, memory);
}

using namespace lumenhall;

namespace {

// Shared by all checks and printed at the end. The exit status is 0 when it is still zero and 1
// otherwise.
int failures = 0;

// Reports and counts but does not stop the run. Code that goes on to use a checked pointer needs
// its own test for null.
void Check(const char* name, bool passed) {
  printf("%s %s\n", passed ? "ok  " : "FAIL", name);
  if (!passed) ++failures;
}

// wchar_t is 16 bits wide on Windows, like char16_t, so the cast changes the type and not the
// data. A null text counts as a mismatch and does not reach wcscmp.
bool SameText(const char16_t* text, const wchar_t* expected) {
  return text != nullptr && wcscmp(reinterpret_cast<const wchar_t*>(text), expected) == 0;
}

// The classes' own slots after the interfaces', as the tables give them.
class ForwardingEntryView : public FileSystemEntry {
 public:
  // Not called here. Its declaration takes up slot 16, so that MakeHandle in the derived view
  // lands on 17. Adding, removing or reordering virtual functions in these views moves the slots
  // that the calls reach.
  virtual void AdoptComponents() = 0;  // slot 16
};
class RootFolderHandleView : public ForwardingEntryView {
 public:
  virtual FileSystemEntry* MakeHandle(FileSystemEntry* entry) = 0;  // slot 17
};
// Items and folders: the flags as the tables type them, signed 32-bit.
class MediaEntryView : public FileSystemEntry {
 public:
  // The flags must stay int32_t. With bool here, the compiler would turn 256 into 1 before the
  // call, and CheckIntegerFlags would no longer pass the values it is meant to test.
  virtual void AddChild(FileSystemEntry* child, int32_t notify) = 0;    // slot 16
  virtual void RemoveChild(FileSystemEntry* child) = 0;                 // slot 17
  virtual void RemoveAllChildren(int32_t destroy, int32_t notify) = 0;  // slot 18
};

class Observer final : public NotificationObserver {
 public:
  void OnNotify(Notification* notification, FileSystemEntry* sender) override {
    // Takes the type out during the call and does not keep the notification itself, so nothing
    // here depends on how long that object lives.
    lastType = notification->GetType();
    lastSender = sender;
    ++calls;
  }
  int32_t lastType = 0;
  FileSystemEntry* lastSender = nullptr;
  int calls = 0;
};

void CheckRoot(FileSystemEntry* root) {
  FileSystemEntry* clone = root->Clone();
  Check("root Clone", clone != nullptr && clone != root);
  Check("root GetName", SameText(root->GetName(), L"Lumenhall Network"));
  // Doubles as the first index past the end, which the next GetComponent call must answer with
  // null.
  int32_t count = root->GetComponentCount();
  Check("root GetComponentCount", count >= 1);
  Check("root GetComponent past the end", root->GetComponent(count) == nullptr);
  // The cursor goes in holding the folder and comes out holding the child. With no server on the
  // network the call must still succeed and set it to null. The cursor is set to root again before
  // the later calls because each may write to it.
  FileSystemEntry* cursor = root;
  Check("root GetFirstChild without servers", root->GetFirstChild(&cursor) == 0 && !cursor);
  cursor = root;
  // Root is not one of its own children, so using it as the current child must be answered with
  // kEntryNotFound.
  Check("root GetNextChild of a stranger", root->GetNextChild(&cursor) == kEntryNotFound);
  cursor = root;
  Check("root EndEnumeration of a stranger", root->EndEnumeration(&cursor) == kEntryNotFound);
  ByteStream* stream = nullptr;
  Check("root OpenStream of a folder", root->OpenStream(&stream) == kEntryNotOpen);
  EntryTime time{};
  Check("root GetModifiedTime", root->GetModifiedTime(&time) == 0 && time.year >= 2000);
  Check("root GetAccessedTime", root->GetAccessedTime(&time) == 0 && time.month >= 1);
  Check("root GetCreatedTime", root->GetCreatedTime(&time) == 0 && time.day >= 1);
  Check("root IsFolder", root->IsFolder() == 1);
  delete clone;  // the one destructor slot, flags 1

  auto* source =
      static_cast<NotificationSourceInterface*>(root->FindComponent(kNotificationSourceId));
  Check("root FindComponent of the source", source != nullptr);
  if (source == nullptr) return;
  Observer observer;
  Check("source GetId", source->GetId() == kNotificationSourceId);
  // Attaching itself sends a notification, and it must arrive before Attach returns: the check
  // that follows expects exactly one call, with root as the sender.
  Check("source Attach", source->Attach(&observer, nullptr) == 1);
  Check(
      "observer hears ObserverAttached from the root",
      observer.calls == 1 && observer.lastType == kObserverAttached && observer.lastSender == root);
  Check("source GetPublishedTypes", source->GetPublishedTypes()[0] != 0);
  // The observer is a local object, so it has to be detached before this function ends, or the
  // source would keep a dangling pointer. It still hears of its own detaching.
  Check("source Detach", source->Detach(&observer) == 1);
  Check("observer hears ObserverDetached", observer.lastType == kObserverDetached);
}

// size is both the length that the item states and the number of bytes its file holds. The caller
// passes 5, so the FILE argument must name a file of exactly five bytes.
void CheckItem(FileSystemEntry* item, int64_t size) {
  Check("item GetName", SameText(item->GetName(), L"Probe"));
  Check("item GetContentLength", item->GetContentLength() == size);
  Check("item IsFolder", item->IsFolder() == 0);
  ByteStream* stream = nullptr;
  Check("item OpenStream", item->OpenStream(&stream) == 0 && stream != nullptr);
  if (stream != nullptr) {
    uint8_t buffer[256];
    // Asks for 256 bytes and expects the five there are. This short read must not count as an
    // error, which the LastError check below confirms. Seeking by -1 from the end then gives
    // position 4.
    Check("stream Read", stream->Read(buffer, sizeof buffer) == size);
    Check("stream Seek from the start", stream->Seek(3, kSeekFromStart) == 3);
    Check("stream Seek from the end", stream->Seek(-1, kSeekFromEnd) == size - 1);
    Check("stream LastError", stream->LastError() == kStreamNone);
    delete stream;
  }
  auto* list = static_cast<PropertySetList*>(item->FindComponent(kPropertySetListId));
  Check("item FindComponent of the property set list", list != nullptr);
  if (list != nullptr) {
    Check("set list GetId", list->GetId() == kPropertySetListId);
    // The set belongs to the list and is not deleted here, unlike the iterators, which the caller
    // has to delete.
    PropertySet* first = list->GetFirstSet();
    Check("set list GetFirstSet", first != nullptr);
    if (first != nullptr) {
      Check("set GetCount", first->GetCount() >= 3);
      Check("set Get of the title", SameText(first->Get(kPropertyTitle), L"Probe"));
      PropertyIterator* values = first->CreateIterator();
      Check("set CreateIterator", values != nullptr);
      if (values != nullptr) {
        Check("iterator GetKey first", values->GetKey() == kPropertyResourceUrl);
        Check("iterator GetValue", values->GetValue() != nullptr);
        // The limit of 64 steps ends the walk if IsValid keeps answering 1. The key check after
        // the loop then fails, where an unbounded loop would hang the host.
        int steps = 0;
        while (values->IsValid() == 1 && steps < 64) {
          values->Next();
          ++steps;
        }
        Check("iterator walks to the end", steps >= 3 && values->GetKey() == kPropertyKeyPastEnd);
        delete values;
      }
    }
    PropertySetIterator* sets = list->CreateSetIterator();
    Check("set list CreateSetIterator", sets != nullptr);
    if (sets != nullptr) {
      Check("set iterator GetCurrent", sets->GetCurrent() != nullptr);
      Check("set iterator IsValid", sets->IsValid() == 1);
      Check("set iterator Next", sets->Next() == 0);
      delete sets;
    }
  }
  // Destroying through a secondary face destroys the whole object.
  FileSystemEntry* clone = item->Clone();
  // FindComponent returns a pointer to another base of the same object, so its address may differ
  // from clone. The delete below must find its way back to the whole object from there. If there
  // is no face, the pointer is null and the delete does nothing.
  Component* cloneList = clone != nullptr ? clone->FindComponent(kPropertySetListId) : nullptr;
  Check("a clone's property set list face", cloneList != nullptr);
  delete cloneList;
  // The old value of clone dangles after the delete above, so a second clone is made for the other
  // face.
  clone = item->Clone();
  Component* cloneSource = clone != nullptr ? clone->FindComponent(kNotificationSourceId) : nullptr;
  Check("a clone's source face", cloneSource != nullptr);
  delete cloneSource;
}

using NewItemFunction = FileSystemEntry* (*)(const char16_t*, const char16_t*, const char16_t*);

// FreeLibrary gets a thread of its own so that the main thread can limit how long it waits for it.
uint32_t __stdcall FreeOnThread(void* module) {
  FreeLibrary(module);
  return 0;
}

// The host frees the module first and destroys its driver after: the free returns at once (a
// minute at most, else the loader lock is held for good and the host ends), and the driver goes
// on working until it is destroyed.
int CheckUnloadWithALiveDriver(void* module, TavoCreateDriverFunction create) {
  FileSystemDriver* driver = create();
  Check("driver", driver != nullptr);
  if (driver == nullptr) return 1;
  void* thread = CreateThread(nullptr, 0, FreeOnThread, module, 0, nullptr);
  // Zero means that the thread ended within the 60000 ms. A timeout gives another value, and a
  // thread that could not be created is not waited for.
  const bool returned = thread != nullptr && WaitForSingleObject(thread, 60000) == 0;
  Check("FreeLibrary with a live driver returns", returned);
  if (!returned) {
    printf("%d failed\n", failures);
    // A normal exit would need the loader lock that the stuck thread may hold. TerminateProcess
    // does without it, so the count is printed first.
    TerminateProcess(GetCurrentProcess(), 1);
  }
  CloseHandle(thread);
  // From here on the calls run code and read tables inside a module that the host has already
  // freed. They work just as long as the module keeps itself loaded while a driver lives.
  NetworkVolume* volume = driver->GetVolume(0);
  Check("the driver answers after the free",
        volume != nullptr && SameText(volume->GetName(), L"Lumenhall Network") &&
            SameText(volume->GetRootFolder()->GetName(), L"Lumenhall Network"));
  auto* refresh = static_cast<VolumeRefresh*>(volume->FindComponent(kVolumeRefreshId));
  Check("its volume refreshes", refresh != nullptr && refresh->Refresh() == 0);
  delete driver;  // the last driver: the control point thread ends here
  printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}

// ---- integer flags and the details component ----

// Counts what an observer of one entry hears, by type.
class CountingObserver final : public NotificationObserver {
 public:
  void OnNotify(Notification* notification, FileSystemEntry*) override {
    int32_t type = notification->GetType();
    // Types outside the array are ignored. The types that the checks look up must therefore stay
    // below 8, or the array has to grow with them.
    if (type >= 0 && type < 8) ++heard[type];
  }
  int32_t heard[8] = {};
};

NotificationSourceInterface* SourceOf(FileSystemEntry* entry) {
  return static_cast<NotificationSourceInterface*>(entry->FindComponent(kNotificationSourceId));
}

// AddChild and RemoveAllChildren take signed 32-bit flags: a nonzero value counts, whatever its
// low byte.
void CheckIntegerFlags(NewItemFunction newItem, const char16_t* file) {
  // The cast relies on the table layout, not on a class relation that the compiler knows. Items
  // have the child functions too, so an item can serve as the parent.
  auto* parent = static_cast<MediaEntryView*>(newItem(u"Probe", file, u"5"));
  FileSystemEntry* kept = newItem(u"Probe", file, u"5");
  FileSystemEntry* destroyed = newItem(u"Probe", file, u"5");
  Check("the probe makes three items", parent && kept && destroyed);
  if (!parent || !kept || !destroyed) return;
  // The observers live on this function's stack. Two are detached before it returns; the third is
  // attached to an entry that RemoveAllChildren destroys.
  CountingObserver parentHears, keptHears, destroyedHears;
  SourceOf(parent)->Attach(&parentHears, nullptr);
  SourceOf(kept)->Attach(&keptHears, nullptr);
  SourceOf(destroyed)->Attach(&destroyedHears, nullptr);
  // 256 is 0x100, whose low byte is zero: a module that read a single byte would take it for no.
  // 65536 is 0x10000 and does the same to one that reads 16 bits.
  parent->AddChild(kept, 256);
  Check("AddChild with notify 256 announces the change", parentHears.heard[kChildrenChanged] == 1);
  parent->AddChild(kept, 65536);
  Check("AddChild with notify 65536 announces the change",
        parentHears.heard[kChildrenChanged] == 2);
  // The first flag is zero, so kept survives and can be added again further down. The notify flag
  // raises the parent's count from 2 to 3.
  parent->RemoveAllChildren(0, 256);
  Check("RemoveAllChildren with destroy 0, notify 256: announced, nothing destroyed",
        parentHears.heard[kChildrenChanged] == 3 && keptHears.heard[kSourceDestroyed] == 0);
  parent->AddChild(destroyed, 0);
  Check("AddChild with notify 0 is silent", parentHears.heard[kChildrenChanged] == 3);
  // After this call the pointer destroyed dangles, which is why it is not deleted at the end. The
  // parent's count stays at 3.
  parent->RemoveAllChildren(65536, 0);
  Check("RemoveAllChildren with destroy 65536, notify 0: the child is destroyed, silently",
        destroyedHears.heard[kSourceDestroyed] == 1 && parentHears.heard[kChildrenChanged] == 3);
  parent->AddChild(kept, 0);
  // RemoveChild has no notify flag and announces the change regardless, which takes the count from
  // 3 to 4. The child belongs to the caller again and is deleted below.
  parent->RemoveChild(kept);
  Check("RemoveChild of a child announces it and hands it back",
        parentHears.heard[kChildrenChanged] == 4 && keptHears.heard[kSourceDestroyed] == 0);
  SourceOf(kept)->Detach(&keptHears);
  delete kept;
  SourceOf(parent)->Detach(&parentHears);
  delete parent;
}

// The details component: found by its identifier, in no component list.
void CheckDetails(NewItemFunction newItem, const char16_t* file) {
  FileSystemEntry* item = newItem(u"Probe", file, u"5");
  if (item == nullptr) return;
  // Index 2 is the first past the two listed components. A null there shows that the details do
  // not appear as a third.
  Check("item GetComponentCount: the source and the property set list",
        item->GetComponentCount() == 2 && item->GetComponent(2) == nullptr);
  auto* details = static_cast<EntryDetails*>(item->FindComponent(kEntryDetailsId));
  Check("item FindComponent finds the details by their identifier", details != nullptr);
  if (details != nullptr) {
    Check("details GetId", details->GetId() == kEntryDetailsId);
    const char* duration = details->GetDetail(kDetailDuration);
    Check("details GetDetail of the duration",
          duration != nullptr && strcmp(duration, "0:01:02.500") == 0);
    // The probe sets no position, and -1 is the answer expected for that.
    Check("details GetServerPosition", details->GetServerPosition() == -1);
    Check("details GetOtherResourceCount", details->GetOtherResourceCount() == 1);
    const char* url = details->GetOtherResource(0, kResourceUrl);
    Check("details GetOtherResource", url != nullptr && strcmp(url, "http://probe/other.mp3") == 0);
  }
  delete item;
}

}  // namespace

// Runs in one of three modes: the full set of checks, "handle" for MakeHandle alone, or "unload"
// for a free with a live driver. Too few arguments give status 2, and a failed check gives 1.
// Another word in fourth place selects the full set.
int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  void* module = LoadLibraryW(argv[1]);
  void* probe = LoadLibraryW(argv[2]);
  Check("LoadLibrary of the module and the probe", module != nullptr && probe != nullptr);
  if (module == nullptr || probe == nullptr) return 1;
  auto version =
      reinterpret_cast<TavoGetVersionFunction>(GetProcAddress(module, "TAVO_PLUGIN_GetVersion"));
  auto type =
      reinterpret_cast<TavoGetTextFunction>(GetProcAddress(module, "TAVO_PLUGIN_GetPluginType"));
  auto create = reinterpret_cast<TavoCreateDriverFunction>(
      GetProcAddress(module, "TavoFileSystemDriver_Create"));
  auto newItem = reinterpret_cast<NewItemFunction>(GetProcAddress(probe, "ProbeNewItem"));
  Check("exports found", version && type && create && newItem);
  // The pointers are called without further tests, so a missing export has to end the run here.
  if (!version || !type || !create || !newItem) return 1;
  Check("TAVO_PLUGIN_GetVersion", version() == kPluginVersion);
  Check("TAVO_PLUGIN_GetPluginType", strcmp(type(), kPluginType) == 0);
  const char16_t* file = reinterpret_cast<const char16_t*>(argv[3]);
  // Leaves before the driver below is created. The unload check thus holds the sole driver made by
  // this program, and deleting it there really deletes the last one.
  if (argc > 4 && wcscmp(argv[4], L"unload") == 0)
    return CheckUnloadWithALiveDriver(module, create);
  bool handleOnly = argc > 4 && wcscmp(argv[4], L"handle") == 0;

  FileSystemDriver* driver = create();
  Check("driver", driver != nullptr);
  if (driver == nullptr) return 1;
  NetworkVolume* volume = driver->GetVolume(0);
  FileSystemEntry* root = volume != nullptr ? volume->GetRootFolder() : nullptr;
  // The text "5" is the size the item will state, and it must agree with the 5 passed to CheckItem
  // and with the file's real length.
  FileSystemEntry* item = newItem(u"Probe", file, u"5");
  if (handleOnly) {
    FileSystemEntry* handle = static_cast<RootFolderHandleView*>(root)->MakeHandle(item);
    Check("root folder handle MakeHandle (slot 17) gives a handle over the entry",
          handle != nullptr && SameText(handle->GetName(), L"Probe"));
    // The handle does not own the entry it stands for: item is still deleted on its own at the
    // end.
    delete handle;
  } else {
    Check("driver GetVolumeCount", driver->GetVolumeCount() == 1);
    Check("driver GetVolume", volume != nullptr && driver->GetVolume(1) == nullptr);
    Check("driver GetComponentCount", driver->GetComponentCount() == 0);
    Check("driver GetComponent", driver->GetComponent(0) == nullptr);
    Check("driver FindComponent", driver->FindComponent(kVolumeRefreshId) == nullptr);
    Check("volume GetKind", volume->GetKind() == kNetworkVolumeKind);
    Check("volume GetName", SameText(volume->GetName(), L"Lumenhall Network"));
    Check("volume GetComponentCount", volume->GetComponentCount() == 1);
    auto* refresh = static_cast<VolumeRefresh*>(volume->FindComponent(kVolumeRefreshId));
    // Both ways of asking must lead to the same pointer, not merely to two components of the same
    // kind.
    Check("volume FindComponent and GetComponent",
          refresh != nullptr && volume->GetComponent(0) == refresh);
    if (refresh != nullptr) {
      Check("refresh GetId", refresh->GetId() == kVolumeRefreshId);
      Check("refresh Refresh", refresh->Refresh() == 0);
    }
    Check("volume GetRootFolder", root != nullptr);
    if (root != nullptr) CheckRoot(root);
    Check("the probe makes an item", item != nullptr);
    if (item != nullptr) CheckItem(item, 5);
    CheckIntegerFlags(newItem, file);
    CheckDetails(newItem, file);
  }
  // The item and the driver are the two objects owned here. The volume, its root folder and the
  // refresh component were reached through the driver and are not deleted separately.
  delete item;
  delete driver;
  printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
