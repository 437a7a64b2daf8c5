/* A host that shares nothing with the module but the slot tables: plain C, every slot of every
   interface called by its number with a thiscall call (destructor = one slot, flags 1), through
   the secondary faces of multiply-inherited objects too, and each call checked for the callee
   popping its own arguments.
     slot_host MODULE.dll PROBE.dll FILE          every case but the added slot of the handle
     slot_host MODULE.dll PROBE.dll FILE handle   the root folder handle's MakeHandle (slot 17)
     slot_host MODULE.dll PROBE.dll FILE unload   unloading before, with and after drivers, the
                                                  handles per load and free, exit with a driver
   (The last mode makes drivers in a loop: run it in a test network of its own.) */
#include <fcntl.h>
#include <io.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
/* tlhelp32.h needs the types of windows.h: this order stays. */
/* clang-format off */
#include <windows.h>
#include <tlhelp32.h>
/* clang-format on */

uint64_t CallThiscall(void* function, void* self, const uint32_t* arguments, int count,
                      int32_t* unpopped);

static int failures = 0;

static void Check(const char* name, int passed) {
  printf("%s %s\n", passed ? "ok  " : "FAIL", name);
  if (!passed) ++failures;
}

/* Calls slot `slot` of `self` with `count` 32-bit arguments (a 64-bit one takes two). */
static uint64_t Slot(void* self, int slot, const char* name, int count, ...) {
  uint32_t arguments[4] = {0, 0, 0, 0};
  va_list list;
  va_start(list, count);
  for (int i = 0; i < count; ++i) arguments[i] = va_arg(list, uint32_t);
  va_end(list);
  void** table = *(void***)self;
  int32_t unpopped = -1;
  uint64_t result = CallThiscall(table[slot], self, arguments, count, &unpopped);
  if (unpopped != 0) {
    char text[160];
    snprintf(text, sizeof text, "%s (slot %d) pops its %d bytes of arguments (left %d)", name, slot,
             4 * count, (int)unpopped);
    Check(text, 0);
  }
  return result;
}

#define U32(value) ((uint32_t)(uintptr_t)(value))
#define PTR(result) ((void*)(uintptr_t)(uint32_t)(result))
#define I32(result) ((int32_t)(uint32_t)(result))
#define I64(result) ((int64_t)(result))

static int SameText(const void* text, const wchar_t* expected) {
  return text != NULL && wcscmp((const wchar_t*)text, expected) == 0;
}

/* ---- an observer of the host's own, in the layout the module must call ----
   C has no thiscall functions; fastcall with an unused second register parameter is the same
   call: self in ECX, the stack arguments popped by the callee. */

struct Observer;
struct ObserverTable {
  void*(__attribute__((fastcall)) * destroy)(struct Observer*, void*, uint32_t);
  void(__attribute__((fastcall)) * onNotify)(struct Observer*, void*, void*, void*);
};
/* `table` must stay the first member, because the module reads the table pointer from the start of
   the object. The fields after it belong to the host alone and can change freely. */
struct Observer {
  const struct ObserverTable* table;
  int32_t lastType;
  void* lastSender;
  int calls;
};

static void* __attribute__((fastcall))
ObserverDestroy(struct Observer* self, void* unused, uint32_t flags) {
  (void)unused;
  (void)flags;
  return self; /* the host's own object, never destroyed by the module */
}

static void __attribute__((fastcall))
ObserverOnNotify(struct Observer* self, void* unused, void* notification, void* sender) {
  (void)unused;
  self->lastType = I32(Slot(notification, 1, "Notification::GetType", 0));
  self->lastSender = sender;
  ++self->calls;
}

static const struct ObserverTable kObserverTable = {ObserverDestroy, ObserverOnNotify};

/* ---- the cases ---- */

/* An export by name, as the pointer type the caller names. */
#define EXPORT(type, module, name) ((type)(uintptr_t)GetProcAddress(module, name))

/* The self-test's banner reaches standard output byte for byte, its own CR LF once, also when
   the C runtime's stdout is in text mode (as it is by default, and on a console). Standard
   output is a file for the call: the runtime's and the system's (fd 1 carries both). */
static void CheckSelfTestBanner(int32_t (*selfTest)(void)) {
  static const char kBanner[] = "Tavo ControlStack Control point Sample Client\r\n";
  wchar_t folder[MAX_PATH], path[MAX_PATH];
  if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"lhb", 0, path)) {
    Check("a file for the self-test's standard output", 0);
    return;
  }
  fflush(stdout);
  int saved = _dup(1);
  int file = _wopen(path, _O_WRONLY | _O_TRUNC | _O_TEXT);
  int redirected = saved >= 0 && file >= 0 && _dup2(file, 1) == 0;
  int32_t result = redirected && selfTest ? selfTest() : -1;
  fflush(stdout);
  if (saved >= 0) {
    _dup2(saved, 1);
    _close(saved);
  }
  if (file >= 0) _close(file);
  char written[256] = {0};
  FILE* in = _wfopen(path, L"rb");
  size_t length = in ? fread(written, 1, sizeof written - 1, in) : 0;
  if (in) fclose(in);
  DeleteFileW(path);
  Check("export startMediaClientUPNPDevice returns 0", result == 0);
  Check("the banner reaches standard output as it is, \\r\\n once",
        length == sizeof kBanner - 1 && memcmp(written, kBanner, length) == 0);
  if (length != sizeof kBanner - 1 || memcmp(written, kBanner, length) != 0) {
    printf("     standard output held %u bytes, ending in", (unsigned)length);
    for (size_t i = length > 4 ? length - 4 : 0; i < length; ++i)
      printf(" %02X", (uint8_t)written[i]);
    printf("\n");
  }
}

static void CheckExports(HMODULE module) {
  typedef int32_t (*GetNumber)(void);
  typedef const char* (*GetText)(void);
  GetNumber version = EXPORT(GetNumber, module, "TAVO_PLUGIN_GetVersion");
  GetNumber interfaceVersion = EXPORT(GetNumber, module, "TAVO_PLUGIN_GetInterfaceVersion");
  GetText type = EXPORT(GetText, module, "TAVO_PLUGIN_GetPluginType");
  GetText name = EXPORT(GetText, module, "TAVO_PLUGIN_GetPluginName");
  uintptr_t setInterface = (uintptr_t)GetProcAddress(module, "TAVO_PLUGIN_SetInterfaceVersion");
  uintptr_t setVendor = (uintptr_t)GetProcAddress(module, "TAVO_PLUGIN_SetVendorInformations");
  GetNumber selfTest = EXPORT(GetNumber, module, "startMediaClientUPNPDevice");
  Check("export TAVO_PLUGIN_GetVersion is 0x10000", version && version() == 0x10000);
  Check("export TAVO_PLUGIN_GetInterfaceVersion is 3", interfaceVersion && interfaceVersion() == 3);
  Check("export TAVO_PLUGIN_GetPluginType", type && strcmp(type(), "TavoFSDriver") == 0);
  Check("export TAVO_PLUGIN_GetPluginName",
        name && strcmp(name(), "TavoOrbicast Indexing Service") == 0);
  Check("the two setters are one function", setInterface && setInterface == setVendor);
  if (setInterface) ((void (*)(const void*))setInterface)(NULL);
  CheckSelfTestBanner(selfTest);
}

static void CheckRoot(void* root) {
  void* clone = PTR(Slot(root, 0, "FileSystemEntry::Clone", 0));
  Check("root Clone (slot 0) gives a new entry", clone != NULL && clone != root);
  Check("root GetName (slot 1)", SameText(PTR(Slot(root, 1, "GetName", 0)), L"Lumenhall Network"));
  Slot(root, 2, "GetSize", 0);
  int32_t count = I32(Slot(root, 3, "GetComponentCount", 0));
  Check("root GetComponentCount (slot 3) counts its source", count >= 1);
  Check("root GetComponent (slot 4) past the end is null",
        PTR(Slot(root, 4, "GetComponent", 1, U32(count))) == NULL);
  void* source = PTR(Slot(root, 5, "FindComponent", 1, 0x10000004u));
  Check("root FindComponent (slot 5) finds the notification source", source != NULL);
  void* cursor = (void*)1;
  Check("root GetFirstChild (slot 6) without servers: 0, no child",
        I32(Slot(root, 6, "GetFirstChild", 1, U32(&cursor))) == 0 && cursor == NULL);
  cursor = root;
  Check("root GetNextChild (slot 7) with a stranger: NotFound",
        I32(Slot(root, 7, "GetNextChild", 1, U32(&cursor))) == 8);
  cursor = root;
  Check("root EndEnumeration (slot 8) with a stranger: NotFound",
        I32(Slot(root, 8, "EndEnumeration", 1, U32(&cursor))) == 8);
  void* stream = (void*)1;
  Check("root OpenStream (slot 9) of a folder: NotOpen",
        I32(Slot(root, 9, "OpenStream", 1, U32(&stream))) == 6);
  Slot(root, 10, "GetContentLength", 0);
  int32_t record[9];
  for (int slot = 11; slot <= 13; ++slot) {
    memset(record, 0, sizeof record);
    int32_t result = I32(Slot(root, slot, "Get*Time", 1, U32(record)));
    char text[80];
    snprintf(text, sizeof text, "root time (slot %d) fills the record", slot);
    Check(text, result == 0 && record[6] >= 2000 && record[5] >= 1 && record[5] <= 12);
  }
  Check("root IsFolder (slot 14)", I32(Slot(root, 14, "IsFolder", 0)) == 1);
  if (clone) {
    Check("clone's destructor slot (15) returns the object",
          PTR(Slot(clone, 15, "FileSystemEntry destructor", 1, 1u)) == clone);
  }

  if (source == NULL) return;
  struct Observer observer = {&kObserverTable, 0, NULL, 0};
  Check("source GetId (slot 0)",
        (uint32_t)Slot(source, 0, "NotificationSource::GetId", 0) == 0x10000004u);
  Check("source Attach (slot 2)", I32(Slot(source, 2, "Attach", 2, U32(&observer), 0u)) == 1);
  Check("the observer hears ObserverAttached from the root entry",
        observer.calls == 1 && observer.lastType == 2 && observer.lastSender == root);
  const int32_t* published = PTR(Slot(source, 4, "GetPublishedTypes", 0));
  Check("source GetPublishedTypes (slot 4)", published != NULL && published[0] != 0);
  Check("source Detach (slot 3)", I32(Slot(source, 3, "Detach", 1, U32(&observer))) == 1);
  Check("the observer hears ObserverDetached", observer.calls == 2 && observer.lastType == 3);
}

static void CheckStream(void* stream, int64_t size) {
  uint8_t buffer[256];
  int64_t read =
      I64(Slot(stream, 0, "ByteStream::Read", 3, U32(buffer), (uint32_t)sizeof buffer, 0u));
  Check("stream Read (slot 0) reads the whole file", read == size);
  int64_t position = I64(Slot(stream, 1, "Seek", 3, 3u, 0u, 0u));
  Check("stream Seek (slot 1) from the start", position == 3);
  position = I64(Slot(stream, 1, "Seek", 3, (uint32_t)-1, (uint32_t)-1, 2u));
  Check("stream Seek (slot 1) from the end, 64-bit offset", position == size - 1);
  Check("stream LastError (slot 2)", I32(Slot(stream, 2, "LastError", 0)) == 0);
  Check("stream destructor slot (3)",
        PTR(Slot(stream, 3, "ByteStream destructor", 1, 1u)) == stream);
}

static void CheckProperties(void* list) {
  Check("set list GetId (slot 0)",
        (uint32_t)Slot(list, 0, "PropertySetList::GetId", 0) == 0x10000001u);
  void* sets = PTR(Slot(list, 2, "CreateSetIterator", 0));
  void* first = PTR(Slot(list, 3, "GetFirstSet", 0));
  Check("set list CreateSetIterator (slot 2) and GetFirstSet (slot 3)", sets && first);
  if (!sets || !first) return;
  void* current = PTR(Slot(sets, 0, "PropertySetIterator::GetCurrent", 0));
  Check("set iterator GetCurrent (slot 0)", current != NULL);
  Check("set iterator IsValid (slot 1)", I32(Slot(sets, 1, "IsValid", 0)) == 1);
  Check("set iterator Next (slot 2) past the one set", I32(Slot(sets, 2, "Next", 0)) == 0);

  Check("set GetCount (slot 0)", I32(Slot(first, 0, "PropertySet::GetCount", 0)) >= 3);
  Check("set Get (slot 2) of the title", SameText(PTR(Slot(first, 2, "Get", 1, 3u)), L"Probe"));
  void* values = PTR(Slot(first, 1, "CreateIterator", 0));
  Check("set CreateIterator (slot 1)", values != NULL);
  if (values) {
    int32_t key = I32(Slot(values, 0, "PropertyIterator::GetKey", 0));
    Check("iterator GetKey (slot 0) starts at the resource URL", key == 1);
    Check("iterator GetValue (slot 1)", PTR(Slot(values, 1, "GetValue", 0)) != NULL);
    int steps = 0;
    while (I32(Slot(values, 2, "IsValid", 0)) == 1 && steps < 64) {
      Slot(values, 3, "Next", 0);
      ++steps;
    }
    Check("iterator Next (slot 3) walks to the end",
          steps >= 3 && I32(Slot(values, 0, "GetKey", 0)) == 36);
    Check("iterator destructor slot (4)",
          PTR(Slot(values, 4, "PropertyIterator destructor", 1, 1u)) == values);
  }
  Check("set iterator destructor slot (3) destroys its sets too",
        PTR(Slot(sets, 3, "PropertySetIterator destructor", 1, 1u)) == sets);
}

/* A clone of item destroyed through its component `id`, a face of its own (slot 1). */
static void DestroyCloneThroughFace(void* item, uint32_t id, const char* face) {
  char text[160];
  void* clone = PTR(Slot(item, 0, "Clone", 0));
  /* The id picks the face. It must differ from the clone's own address, or the destructor call
     below would go through the primary table and prove nothing about the secondary one. */
  void* component = clone ? PTR(Slot(clone, 5, "FindComponent", 1, id)) : NULL;
  snprintf(text, sizeof text, "a clone's %s is a face of its own", face);
  Check(text, component != NULL && component != clone);
  if (component == NULL) return;
  snprintf(text, sizeof text, "destructor slot (1) of %s face destroys the whole clone", face);
  /* Component has its destructor in slot 1, not 15. The result is only tested for null because the
     whole object may start at another address than the face. */
  Check(text, PTR(Slot(component, 1, "Component destructor", 1, 1u)) != NULL);
}

static void CheckItem(void* item, int64_t size) {
  Check("item GetName (slot 1)", SameText(PTR(Slot(item, 1, "GetName", 0)), L"Probe"));
  /* The module takes this length from the size text given to ProbeNewItem, while the stream counts
     real bytes. Both agree only because CheckDriver prints the file's true size into that text. */
  Check("item GetContentLength (slot 10)", I64(Slot(item, 10, "GetContentLength", 0)) == size);
  Check("item IsFolder (slot 14)", I32(Slot(item, 14, "IsFolder", 0)) == 0);
  void* stream = NULL;
  Check("item OpenStream (slot 9) on its local file",
        I32(Slot(item, 9, "OpenStream", 1, U32(&stream))) == 0 && stream != NULL);
  if (stream) CheckStream(stream, size);
  void* list = PTR(Slot(item, 5, "FindComponent", 1, 0x10000001u));
  Check("item FindComponent (slot 5) finds the property set list", list != NULL);
  if (list) CheckProperties(list);

  /* Destroying through a secondary face destroys the whole object. */
  DestroyCloneThroughFace(item, 0x10000001u, "the property set list");
  DestroyCloneThroughFace(item, 0x10000004u, "the notification source");
}

static void CheckDriver(HMODULE module, HMODULE probe, const wchar_t* file, int64_t size) {
  typedef void* (*Create)(void);
  Create create = EXPORT(Create, module, "TavoFileSystemDriver_Create");
  void* driver = create ? create() : NULL;
  Check("TavoFileSystemDriver_Create gives a driver", driver != NULL);
  if (!driver) return;
  Check("driver GetVolumeCount (slot 0)",
        I32(Slot(driver, 0, "FileSystemDriver::GetVolumeCount", 0)) == 1);
  void* volume = PTR(Slot(driver, 1, "GetVolume", 1, 0u));
  Check("driver GetVolume (slot 1) of 0 and of 1",
        volume != NULL && PTR(Slot(driver, 1, "GetVolume", 1, 1u)) == NULL);
  Check("driver GetComponentCount (slot 2)", I32(Slot(driver, 2, "GetComponentCount", 0)) == 0);
  Check("driver GetComponent (slot 3)", PTR(Slot(driver, 3, "GetComponent", 1, 0u)) == NULL);
  Check("driver FindComponent (slot 4)",
        PTR(Slot(driver, 4, "FindComponent", 1, 0x1000000du)) == NULL);
  if (volume) {
    Check("volume GetKind (slot 0)", I32(Slot(volume, 0, "NetworkVolume::GetKind", 0)) == 4);
    Check("volume GetName (slot 1)",
          SameText(PTR(Slot(volume, 1, "GetName", 0)), L"Lumenhall Network"));
    Check("volume GetComponentCount (slot 2)", I32(Slot(volume, 2, "GetComponentCount", 0)) == 1);
    void* refresh = PTR(Slot(volume, 3, "GetComponent", 1, 0u));
    Check("volume GetComponent (slot 3) and FindComponent (slot 4) give its refresh face",
          refresh != NULL && refresh != volume &&
              PTR(Slot(volume, 4, "FindComponent", 1, 0x1000000du)) == refresh);
    if (refresh) {
      Check("refresh GetId (slot 0)",
            (uint32_t)Slot(refresh, 0, "VolumeRefresh::GetId", 0) == 0x1000000du);
      Check("refresh Refresh (slot 2)", I32(Slot(refresh, 2, "Refresh", 0)) == 0);
    }
    void* root = PTR(Slot(volume, 5, "GetRootFolder", 0));
    Check("volume GetRootFolder (slot 5)", root != NULL);
    if (root) CheckRoot(root);
  }
  typedef void* (*NewItem)(const wchar_t*, const wchar_t*, const wchar_t*);
  NewItem newItem = EXPORT(NewItem, probe, "ProbeNewItem");
  wchar_t sizeText[32];
  swprintf(sizeText, 32, L"%lld", (long long)size);
  void* item = newItem ? newItem(L"Probe", file, sizeText) : NULL;
  Check("the probe makes an item", item != NULL);
  if (item) {
    CheckItem(item, size);
    Check("item destructor slot (15)",
          PTR(Slot(item, 15, "FileSystemEntry destructor", 1, 1u)) == item);
  }
  Check("driver destructor slot (5)",
        PTR(Slot(driver, 5, "FileSystemDriver destructor", 1, 1u)) == driver);
}

/* RootFolderHandle's added slot: MakeHandle (slot 17) over an entry answers with its name. */
static void CheckMakeHandle(HMODULE module, HMODULE probe, const wchar_t* file) {
  typedef void* (*Create)(void);
  typedef void* (*NewItem)(const wchar_t*, const wchar_t*, const wchar_t*);
  void* driver = (EXPORT(Create, module, "TavoFileSystemDriver_Create"))();
  void* volume = PTR(Slot(driver, 1, "GetVolume", 1, 0u));
  void* root = PTR(Slot(volume, 5, "GetRootFolder", 0));
  /* The size "1" need not match the file, because this case reads only the name and opens no
     stream. */
  void* item = (EXPORT(NewItem, probe, "ProbeNewItem"))(L"Probe", file, L"1");
  void* handle = PTR(Slot(root, 17, "RootFolderHandle::MakeHandle", 1, U32(item)));
  Check("root folder handle MakeHandle (slot 17) gives a handle over the entry",
        handle != NULL && SameText(PTR(Slot(handle, 1, "GetName", 0)), L"Probe"));
  /* The handle goes first, then the entry it was made over, then the driver whose root made it. */
  if (handle) Slot(handle, 15, "FileSystemEntry destructor", 1, 1u);
  Slot(item, 15, "FileSystemEntry destructor", 1, 1u);
  Slot(driver, 5, "FileSystemDriver destructor", 1, 1u);
}

/* ---- unloading ---- */

/* The handles this process holds, from the system's table of every process's handles (Wine
   answers GetProcessHandleCount with 0); -1 when the table cannot be read. */
static int HandleCount(void) {
  typedef LONG(WINAPI * QuerySystem)(ULONG, void*, ULONG, ULONG*);
  struct Entry {
    ULONG process;
    UCHAR type, flags;
    USHORT handle;
    void* object;
    ULONG access;
  };
  QuerySystem query =
      EXPORT(QuerySystem, GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation");
  const ULONG kSystemHandleInformation = 16;
  const LONG kLengthMismatch = (LONG)0xC0000004;
  ULONG size = 1u << 18;
  for (int attempt = 0; query != NULL && attempt < 6; ++attempt, size *= 4) {
    ULONG* table = malloc(size);
    ULONG needed = 0;
    LONG status = table ? query(kSystemHandleInformation, table, size, &needed) : -1;
    if (status == 0) {
      const struct Entry* entries = (const struct Entry*)(table + 1);
      int count = 0;
      for (ULONG i = 0; i < table[0]; ++i) count += entries[i].process == GetCurrentProcessId();
      free(table);
      return count;
    }
    free(table);
    if (status != kLengthMismatch) break;
  }
  return -1;
}

/* The threads of this process, from the system's snapshot. */
static int ThreadCount(void) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    count += entry.th32OwnerProcessID == GetCurrentProcessId();
    entry.dwSize = sizeof entry;
  }
  CloseHandle(snapshot);
  return count;
}

/* A thread the system still lists a moment after its end was waited for: the count is read
   again until it is `expected`, a few seconds at most. */
static int ThreadCountSettlingAt(int expected) {
  int count = ThreadCount();
  for (int i = 0; i < 500 && count != expected; ++i) {
    Sleep(10);
    count = ThreadCount();
  }
  return count;
}

static DWORD WINAPI FreeLibraryThread(void* module) {
  FreeLibrary((HMODULE)module);
  return 0;
}

/* FreeLibrary on a thread of its own: 1 when it returned within a minute. One that does not
   holds the loader lock, and nothing else in the process can go on: the host ends. */
static int FreeWithinAMinute(HMODULE module, const char* when) {
  HANDLE thread = CreateThread(NULL, 0, FreeLibraryThread, module, 0, NULL);
  int returned = thread != NULL && WaitForSingleObject(thread, 60000) == WAIT_OBJECT_0;
  char text[160];
  snprintf(text, sizeof text, "FreeLibrary %s returns", when);
  Check(text, returned);
  if (!returned) {
    printf("%d failed\n", failures);
    fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 1);
  }
  CloseHandle(thread);
  return returned;
}

typedef void* (*CreateFunction)(void);

/* Slot 5 with flags 1: the driver's destructor. */
static void DestroyDriver(void* driver) {
  Slot(driver, 5, "FileSystemDriver destructor", 1, 1u);
}

/* `cycles` loads and frees, each making and destroying a driver when `withDriver`. */
static void Cycles(const wchar_t* path, int cycles, int withDriver) {
  for (int i = 0; i < cycles; ++i) {
    HMODULE module = LoadLibraryW(path);
    if (module == NULL) return;
    if (withDriver) {
      void* driver = (EXPORT(CreateFunction, module, "TavoFileSystemDriver_Create"))();
      if (driver) DestroyDriver(driver);
    }
    FreeLibrary(module);
  }
}

/* A child of this host that loads the module, makes a driver, frees the module and exits with
   the driver alive: the process must end, with status 0. */
static int ExitWithALiveDriver(const wchar_t* path) {
  HMODULE module = LoadLibraryW(path);
  CreateFunction create =
      module ? EXPORT(CreateFunction, module, "TavoFileSystemDriver_Create") : NULL;
  void* driver = create ? create() : NULL;
  if (driver == NULL) return 2;
  FreeWithinAMinute(module, "in the child, with a live driver,");
  return 0;
}

static void CheckExitWithALiveDriver(wchar_t** argv) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(NULL, self, MAX_PATH);
  wchar_t command[4 * MAX_PATH + 64];
  swprintf(command, sizeof command / sizeof command[0], L"\"%ls\" \"%ls\" \"%ls\" \"%ls\" exit",
           self, argv[1], argv[2], argv[3]);
  STARTUPINFOW startup;
  PROCESS_INFORMATION child;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  fflush(stdout);
  if (!CreateProcessW(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &child)) {
    Check("a child process to exit with a live driver", 0);
    return;
  }
  int ended = WaitForSingleObject(child.hProcess, 60000) == WAIT_OBJECT_0;
  DWORD status = 99;
  if (ended) {
    GetExitCodeProcess(child.hProcess, &status);
  } else {
    TerminateProcess(child.hProcess, 99);
    WaitForSingleObject(child.hProcess, 10000);
  }
  Check("a process that exits with a live driver (module freed) ends, status 0",
        ended && status == 0);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
}

static void CheckUnload(const wchar_t* path, wchar_t** argv) {
  /* More loads and frees than a process has thread-local slots, which a runtime that leaves one
     behind per unload runs out of (it then ends the process); fewer with drivers, which cost
     more. */
  enum { kPlainCycles = 1100, kCycles = 30 };
  char text[200];

  /* Loads and frees without a driver; the first one's runtime start-up is counted in. */
  Cycles(path, 1, 0);
  const int handles = HandleCount();
  Cycles(path, kPlainCycles, 0);
  const int afterPlainCycles = HandleCount();
  snprintf(text, sizeof text, "%d loads and frees leave the handles as they were (%d, then %d)",
           kPlainCycles, handles, afterPlainCycles);
  Check(text, handles >= 0 && afterPlainCycles == handles);

  /* A free while a driver lives returns at once; the driver goes on working; its end still
     ends the control point thread. */
  const int threads = ThreadCount();
  HMODULE module = LoadLibraryW(path);
  CreateFunction create =
      module ? EXPORT(CreateFunction, module, "TavoFileSystemDriver_Create") : NULL;
  void* driver = create ? create() : NULL;
  Check("a driver to free the module under", driver != NULL);
  if (driver == NULL) return;
  const int threadsWithDriver = ThreadCount();
  FreeWithinAMinute(module, "with a live driver");
  HMODULE holder = NULL;
  Check("the module stays loaded while its driver lives",
        GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            (LPCWSTR)(*(void***)driver)[0], &holder) &&
            holder == module);
  void* volume = PTR(Slot(driver, 1, "GetVolume", 1, 0u));
  Check("the driver answers after the free",
        volume != NULL && SameText(PTR(Slot(volume, 1, "GetName", 0)), L"Lumenhall Network") &&
            I32(Slot(PTR(Slot(volume, 4, "FindComponent", 1, 0x1000000du)), 2, "Refresh", 0)) == 0);
  snprintf(text, sizeof text, "the control point thread runs (%d threads, %d before)",
           threadsWithDriver, threads);
  Check(text, threadsWithDriver > threads);
  DestroyDriver(driver);
  const int threadsAfter = ThreadCountSettlingAt(threads);
  snprintf(text, sizeof text, "the last driver's end ends the thread (%d threads, %d before)",
           threadsAfter, threads);
  Check(text, threadsAfter == threads);

  /* Loads and frees with a driver each: what the first driver made stays, nothing more. */
  Cycles(path, 1, 1);
  const int handlesWithDrivers = HandleCount();
  Cycles(path, kCycles, 1);
  const int afterDriverCycles = HandleCount();
  snprintf(text, sizeof text,
           "%d loads and frees with a driver each leave the handles as they were (%d, then %d)",
           kCycles, handlesWithDrivers, afterDriverCycles);
  Check(text, handlesWithDrivers >= 0 && afterDriverCycles == handlesWithDrivers);
  Check("their drivers' threads have all ended", ThreadCountSettlingAt(threads) == threads);

  CheckExitWithALiveDriver(argv);
}

/* ---- integer flags and the details component (slots 16 to 18 of an item; the details' own) ----
   AddChild (16) and RemoveAllChildren (18) take signed 32-bit flags: a nonzero value counts,
   whatever its low byte. The details component is found by its identifier and stands in no
   component list. */

static void* NewProbeItem(HMODULE probe, const wchar_t* file) {
  typedef void* (*NewItem)(const wchar_t*, const wchar_t*, const wchar_t*);
  NewItem newItem = EXPORT(NewItem, probe, "ProbeNewItem");
  return newItem ? newItem(L"Probe", file, L"5") : NULL;
}

static void ObserveEntry(void* entry, struct Observer* observer) {
  observer->table = &kObserverTable;
  observer->lastType = 0;
  observer->lastSender = NULL;
  observer->calls = 0;
  void* source = PTR(Slot(entry, 5, "FindComponent", 1, 0x10000004u));
  if (source) Slot(source, 2, "Attach", 2, U32(observer), 0u);
  observer->calls = 0; /* ObserverAttached is not counted */
}

static void ForgetEntry(void* entry, struct Observer* observer) {
  void* source = PTR(Slot(entry, 5, "FindComponent", 1, 0x10000004u));
  if (source) Slot(source, 3, "Detach", 1, U32(observer));
}

static void CheckIntegerFlags(HMODULE probe, const wchar_t* file) {
  void* parent = NewProbeItem(probe, file);
  void* kept = NewProbeItem(probe, file);
  void* destroyed = NewProbeItem(probe, file);
  Check("the probe makes three items", parent && kept && destroyed);
  if (!parent || !kept || !destroyed) return;
  struct Observer parentHears, keptHears, destroyedHears;
  ObserveEntry(parent, &parentHears);
  ObserveEntry(kept, &keptHears);
  ObserveEntry(destroyed, &destroyedHears);

  Slot(parent, 16, "MediaEntry::AddChild", 2, U32(kept), 256u);
  Check("AddChild (slot 16) with notify 256 announces the change",
        parentHears.calls == 1 && parentHears.lastType == 4);
  Slot(parent, 16, "AddChild", 2, U32(kept), 65536u);
  Check("AddChild (slot 16) with notify 65536 announces the change", parentHears.calls == 2);
  Slot(parent, 18, "MediaEntry::RemoveAllChildren", 2, 0u, 256u);
  Check("RemoveAllChildren (slot 18) with destroy 0, notify 256: announced, nothing destroyed",
        parentHears.calls == 3 && keptHears.calls == 0);
  Slot(parent, 16, "AddChild", 2, U32(destroyed), 0u);
  Check("AddChild (slot 16) with notify 0 is silent", parentHears.calls == 3);
  Slot(parent, 18, "RemoveAllChildren", 2, 65536u, 0u);
  Check(
      "RemoveAllChildren (slot 18) with destroy 65536, notify 0: the child is destroyed, silently",
      destroyedHears.calls == 1 && destroyedHears.lastType == 1 && parentHears.calls == 3);
  Slot(parent, 16, "AddChild", 2, U32(kept), 0u);
  Slot(parent, 17, "MediaEntry::RemoveChild", 1, U32(kept));
  Check("RemoveChild (slot 17) of a child announces it and hands it back",
        parentHears.calls == 4 && keptHears.calls == 0);
  ForgetEntry(kept, &keptHears);
  Slot(kept, 15, "FileSystemEntry destructor", 1, 1u);
  ForgetEntry(parent, &parentHears);
  Slot(parent, 15, "FileSystemEntry destructor", 1, 1u);
}

static void CheckDetails(HMODULE probe, const wchar_t* file) {
  void* item = NewProbeItem(probe, file);
  if (!item) return;
  int32_t count = I32(Slot(item, 3, "GetComponentCount", 0));
  Check("item GetComponentCount (slot 3): the source and the property set list", count == 2);
  void* details = PTR(Slot(item, 5, "FindComponent", 1, 0x4c680001u));
  Check("item FindComponent (slot 5) finds the details by their identifier",
        details != NULL && PTR(Slot(item, 4, "GetComponent", 1, 2u)) == NULL);
  if (details) {
    Check("details GetId (slot 0)",
          (uint32_t)Slot(details, 0, "EntryDetails::GetId", 0) == 0x4c680001u);
    const char* duration = PTR(Slot(details, 2, "GetDetail", 1, 3u));
    Check("details GetDetail (slot 2) of the duration",
          duration != NULL && strcmp(duration, "0:01:02.500") == 0);
    Check("details GetServerPosition (slot 3)",
          I32(Slot(details, 3, "GetServerPosition", 0)) == -1);
    Check("details GetOtherResourceCount (slot 4)",
          I32(Slot(details, 4, "GetOtherResourceCount", 0)) == 1);
    const char* url = PTR(Slot(details, 5, "GetOtherResource", 2, 0u, 1u));
    Check("details GetOtherResource (slot 5)",
          url != NULL && strcmp(url, "http://probe/other.mp3") == 0);
  }
  Slot(item, 15, "FileSystemEntry destructor", 1, 1u);
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: slot_host MODULE.dll PROBE.dll FILE [handle | unload]\n");
    return 2;
  }
  if (argc > 4 && wcscmp(argv[4], L"exit") == 0) return ExitWithALiveDriver(argv[1]);
  if (argc > 4 && wcscmp(argv[4], L"unload") == 0) {
    CheckUnload(argv[1], argv);
    printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
  }
  HMODULE module = LoadLibraryW(argv[1]);
  HMODULE probe = LoadLibraryW(argv[2]);
  Check("LoadLibrary of the module and the probe", module != NULL && probe != NULL);
  if (!module || !probe) return 1;
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (!GetFileAttributesExW(argv[3], GetFileExInfoStandard, &attributes)) return 2;
  int64_t size = ((int64_t)attributes.nFileSizeHigh << 32) | attributes.nFileSizeLow;
  if (argc > 4 && wcscmp(argv[4], L"handle") == 0) {
    CheckMakeHandle(module, probe, argv[3]);
  } else {
    CheckExports(module);
    CheckDriver(module, probe, argv[3], size);
    CheckIntegerFlags(probe, argv[3]);
    CheckDetails(probe, argv[3]);
  }
  printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
