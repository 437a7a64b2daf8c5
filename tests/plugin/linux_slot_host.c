/* A Linux host that shares nothing with the module but the slot tables: plain C, every slot of
   every interface called by its number through the object's table, on the secondary faces of
   multiply inherited objects too, with the integer flags a host may pass.
     linux_slot_host MODULE.so PROBE.so FILE

   The layout is the Itanium one of Linux: a virtual destructor fills two entries of the table
   (the complete destructor, then the deleting one), so a slot after the destructor's is one
   entry further on, and a host destroys an object through the second of the two. On x86-64 every
   integer and pointer argument travels in a register of its own, so one call shape with three
   arguments serves every slot: a callee reads the registers its own declaration names, and a
   32-bit flag arrives whole when the callee takes it as an integer, but only its low byte when
   the callee takes a bool. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

/* Counts failed checks over the whole run; main turns it into the exit status. */
static int failures = 0;

/* Reports and goes on; it never ends the run. A caller that checks a pointer must therefore test
   it again before using it. */
static void Check(const char* name, int passed) {
  printf("%s %s\n", passed ? "ok  " : "FAIL", name);
  if (!passed) ++failures;
}

/* The destructor's host slot of each interface. */
enum {
  /* These numbers decide where the table shifts. With 15, entry slots 0 to 14 stand at their own
     index and slot 16 stands at index 17. With 0, as for a notification, slot 1 already stands at
     index 2. */
  kEntryDestructor = 15,
  kComponentDestructor = 1,
  kStreamDestructor = 3,
  kSetDestructor = 3,
  kPropertyIteratorDestructor = 4,
  kSetIteratorDestructor = 3,
  kDriverDestructor = 5,
  kVolumeDestructor = 6,
  kNotificationDestructor = 0,
  kObserverDestructor = 0,
};

/* The table entry of host slot `slot` in an interface whose destructor is host slot
   `destructor`. */
static int Entry(int slot, int destructor) {
  /* For the destructor's own slot this gives the complete destructor, which does not free the
     object; Destroy therefore picks its entry itself. */
  return slot > destructor ? slot + 1 : slot;
}

/* The result is declared as a whole register. A callee that returns 32 bits may leave anything in
   the upper half, so such results go through I32 before they are compared. */
typedef uint64_t (*SlotFunction)(void* self, uint64_t a, uint64_t b, uint64_t c);

static uint64_t Call(void* self, int slot, int destructor, uint64_t a, uint64_t b, uint64_t c) {
  /* The first word of an object is its table pointer. Each face of a multiply inherited object has
     its own, so self must be the pointer to the very face whose interface is called, and that same
     pointer is handed to the callee. */
  SlotFunction* table = *(SlotFunction**)self;
  return table[Entry(slot, destructor)](self, a, b, c);
}

/* Destroys and frees an object through its deleting destructor. */
static void Destroy(void* self, int destructor) {
  SlotFunction* table = *(SlotFunction**)self;
  /* This is a table index and not a host slot, so Entry has no part in it: an entry's deleting
     destructor is at 15 + 1 = 16. */
  table[destructor + 1](self, 0, 0, 0);
}

/* Going through uintptr_t lets one macro take both pointers and integers; a negative integer is
   widened with its sign. */
#define ARG(value) ((uint64_t)(uintptr_t)(value))
/* Keeps the low 32 bits and reads them as signed, so 0xffffffff becomes -1. */
#define I32(result) ((int32_t)(uint32_t)(result))
#define PTR(result) ((void*)(uintptr_t)(result))

/* Entry slots, components and the rest, by host slot number. */
#define ENTRY(self, slot, a, b, c) Call(self, slot, kEntryDestructor, ARG(a), ARG(b), ARG(c))
/* The last argument is fixed at 0, as no component slot called here takes a third one. */
#define COMPONENT(self, slot, a, b) Call(self, slot, kComponentDestructor, ARG(a), ARG(b), 0)

/* Compares 16-bit units with ASCII text. A shorter text fails inside the loop when its closing
   zero meets a character; a longer one fails at the final test. A null text is unequal to
   everything. */
static int SameText(const void* text, const char* ascii) {
  const uint16_t* units = text;
  if (units == NULL) return 0;
  for (; *ascii != 0; ++ascii, ++units) {
    if (*units != (uint16_t)(unsigned char)*ascii) return 0;
  }
  return *units == 0;
}

/* The null test must come first, because strcmp may not be given a null pointer. */
static int SameUtf8(const void* text, const char* expected) {
  return text != NULL && strcmp(text, expected) == 0;
}

/* ---- an observer of the host's own, in the layout the module calls ---- */

struct Observer;
typedef void (*ObserverDestructor)(struct Observer*);
typedef void (*OnNotify)(struct Observer*, void* notification, void* sender);
/* An Itanium table: the offset to the top of the object and its type information (a C host has
   none: null) stand before the entries the object points at. */
struct ObserverTable {
  /* The order of these fields is the layout itself. Every field is one pointer wide, so no padding
     comes between them and an observer's table pointer, aimed at complete, finds deleting at index
     1 and onNotify at index 2. */
  intptr_t offsetToTop;
  const void* typeInformation;
  ObserverDestructor complete;
  ObserverDestructor deleting;
  /* Host slot 1 of an interface whose destructor is slot 0, so Entry(1, 0) = 2. */
  OnNotify onNotify;
};
struct Observer {
  /* Has to stay the first member: the module reads the first word of the object as its table
     pointer. */
  const ObserverDestructor* table; /* the first entry of an ObserverTable */
  int32_t heard[8];                /* how often each notification type arrived */
  /* Kept for comparison only; it is never called through and may outlive the sender. */
  void* lastSender;
};

/* The observers are local variables of the checking functions, so there is nothing to free. Both
   destructor entries point here. */
static void ObserverGone(struct Observer* self) {
  (void)self; /* the host's own object: the module never destroys it */
}

static void ObserverHears(struct Observer* self, void* notification, void* sender) {
  int32_t type = I32(Call(notification, 1, kNotificationDestructor, 0, 0, 0));
  /* A type outside the array is not counted, which keeps the write within heard; the sender is
     recorded in any case. */
  if (type >= 0 && type < 8) ++self->heard[type];
  self->lastSender = sender;
}

/* Static, so the table remains valid for as long as any observer points into it. */
static const struct ObserverTable kObserverTable = {0, NULL, ObserverGone, ObserverGone,
                                                    ObserverHears};

/* These values are also the indexes into Observer.heard, so a new one must stay below 8 to be
   counted. */
enum { kSourceDestroyed = 1, kObserverAttached = 2, kObserverDetached = 3, kChildrenChanged = 4 };
enum {
  kPropertySetListId = 0x10000001,
  kNotificationSourceId = 0x10000004,
  kVolumeRefreshId = 0x1000000d,
  kEntryDetailsId = 0x4c680001,
};

/* The source is a face of the entry or null when it has none; it is not destroyed by its users
   here. */
static void* SourceOf(void* entry) {
  return PTR(ENTRY(entry, 5, kNotificationSourceId, 0, 0));
}

/* The observer has to be cleared and given its table before it is attached, because attaching
   already calls it: the ObserverAttached notification arrives during slot 2 and would be wiped by
   a later memset. */
static void Attach(void* entry, struct Observer* observer) {
  memset(observer, 0, sizeof *observer);
  observer->table = &kObserverTable.complete;
  void* source = SourceOf(entry);
  if (source != NULL) COMPONENT(source, 2, observer, 0);
}

/* Needs a living entry, since the source is looked up again. It has to run before the observer's
   storage ends, or the source would keep a pointer into a dead stack frame. */
static void Detach(void* entry, struct Observer* observer) {
  void* source = SourceOf(entry);
  if (source != NULL) COMPONENT(source, 3, observer, 0);
}

/* ---- the cases ---- */

typedef void* (*NewItem)(const uint16_t* title, const uint16_t* path, const uint16_t* size);

/* Widens byte by byte and does not decode, so only ASCII text comes out as UTF-16. Text that does
   not fit is cut without notice to room - 1 units plus the closing zero; room must be at least 1. */
static void ToUnits(const char* ascii, uint16_t* units, size_t room) {
  size_t i = 0;
  for (; ascii[i] != 0 && i + 1 < room; ++i) units[i] = (unsigned char)ascii[i];
  units[i] = 0;
}

/* An export by name, as the pointer type the caller names. */
#define EXPORT(type, module, name) ((type)(uintptr_t)dlsym(module, name))

typedef int32_t (*GetNumber)(void);
typedef const char* (*GetText)(void);

/* A missing export gives a null pointer, which each condition tests before the call, so it shows
   up as a failed check and not as a crash. */
static void CheckExports(void* module) {
  GetNumber version = EXPORT(GetNumber, module, "TAVO_PLUGIN_GetVersion");
  GetNumber interfaceVersion = EXPORT(GetNumber, module, "TAVO_PLUGIN_GetInterfaceVersion");
  GetText type = EXPORT(GetText, module, "TAVO_PLUGIN_GetPluginType");
  GetText name = EXPORT(GetText, module, "TAVO_PLUGIN_GetPluginName");
  Check("export TAVO_PLUGIN_GetVersion is 0x10000", version && version() == 0x10000);
  Check("export TAVO_PLUGIN_GetInterfaceVersion is 3", interfaceVersion && interfaceVersion() == 3);
  Check("export TAVO_PLUGIN_GetPluginType", type && strcmp(type(), "TavoFSDriver") == 0);
  Check("export TAVO_PLUGIN_GetPluginName",
        name && strcmp(name(), "TavoOrbicast Indexing Service") == 0);
  uintptr_t setInterface = (uintptr_t)dlsym(module, "TAVO_PLUGIN_SetInterfaceVersion");
  uintptr_t setVendor = (uintptr_t)dlsym(module, "TAVO_PLUGIN_SetVendorInformations");
  /* The first operand matters: if both names were missing, two nulls would compare equal. */
  Check("the two setters are one function", setInterface && setInterface == setVendor);
  /* Has no check of its own; the point is that the setter accepts null and returns. */
  if (setInterface) ((void (*)(const void*))setInterface)(NULL);
  GetNumber selfTest = EXPORT(GetNumber, module, "startMediaClientUPNPDevice");
  /* Writes out the results so far, so that they are not lost if the self-test ends the process. */
  fflush(stdout);
  Check("export startMediaClientUPNPDevice returns 0", selfTest && selfTest() == 0);
}

/* The root is borrowed from its volume and is not destroyed here; only the clone made below is. */
static void CheckRoot(void* root) {
  void* clone = PTR(ENTRY(root, 0, 0, 0, 0));
  Check("root Clone (slot 0) gives a new entry", clone != NULL && clone != root);
  Check("root GetName (slot 1)", SameText(PTR(ENTRY(root, 1, 0, 0, 0)), "Lumenhall Network"));
  Check("root GetSize (slot 2) is unknown", (int64_t)ENTRY(root, 2, 0, 0, 0) == -1);
  int32_t count = I32(ENTRY(root, 3, 0, 0, 0));
  Check("root GetComponentCount (slot 3) counts its source", count >= 1);
  /* Indexes run from 0 to count - 1, so count itself is the first one past the end. */
  Check("root GetComponent (slot 4) past the end is null", ENTRY(root, 4, count, 0, 0) == 0);
  Check("root FindComponent (slot 5) finds the source", SourceOf(root) != NULL);
  /* A value that is neither null nor an object: finding null afterwards proves that the callee
     wrote the cursor. */
  void* cursor = (void*)1;
  Check("root GetFirstChild (slot 6) without servers: 0, no child",
        I32(ENTRY(root, 6, &cursor, 0, 0)) == 0 && cursor == NULL);
  /* The root is not among its own children, so it serves as the stranger for this slot and the
     next. */
  cursor = root;
  Check("root GetNextChild (slot 7) of a stranger: NotFound",
        I32(ENTRY(root, 7, &cursor, 0, 0)) == 8);
  Check("root EndEnumeration (slot 8) of a stranger: NotFound",
        I32(ENTRY(root, 8, &cursor, 0, 0)) == 8);
  void* stream = (void*)1;
  Check("root OpenStream (slot 9) of a folder: NotOpen", I32(ENTRY(root, 9, &stream, 0, 0)) == 6);
  Check("root GetContentLength (slot 10)", (int64_t)ENTRY(root, 10, 0, 0, 0) == 0);
  for (int slot = 11; slot <= 13; ++slot) {
    /* Cleared on each pass, so the conditions can hold only through what this very slot wrote. */
    int32_t record[9] = {0};
    char text[64];
    snprintf(text, sizeof text, "root time (slot %d) fills the record", slot);
    Check(text, I32(ENTRY(root, slot, record, 0, 0)) == 0 && record[6] >= 2000 && record[5] >= 1);
  }
  Check("root IsFolder (slot 14)", I32(ENTRY(root, 14, 0, 0, 0)) == 1);
  if (clone != NULL) Destroy(clone, kEntryDestructor);

  void* source = SourceOf(root);
  /* The missing source has already been reported at slot 5; the rest cannot run without it. */
  if (source == NULL) return;
  struct Observer observer;
  Check("source GetId (slot 0)", (uint32_t)COMPONENT(source, 0, 0, 0) == kNotificationSourceId);
  Attach(root, &observer);
  /* The sender has to be the very pointer the host holds for the entry, not the source's face of
     it, which is another address. */
  Check("source Attach (slot 2): the observer hears ObserverAttached from the root",
        observer.heard[kObserverAttached] == 1 && observer.lastSender == root);
  const int32_t* published = PTR(COMPONENT(source, 4, 0, 0));
  Check("source GetPublishedTypes (slot 4)", published != NULL && published[0] != 0);
  /* Also ends the module's hold on the observer, a local variable that is gone after this
     function. */
  Detach(root, &observer);
  Check("source Detach (slot 3): the observer hears ObserverDetached",
        observer.heard[kObserverDetached] == 1);
}

/* Takes over the stream and destroys it at the end. A single read into 256 bytes has to return the
   whole file, so the file given to the program may not be larger than that. */
static void CheckStream(void* stream, int64_t size) {
  uint8_t buffer[256];
  Check("stream Read (slot 0) reads the whole file",
        (int64_t)Call(stream, 0, kStreamDestructor, ARG(buffer), sizeof buffer, 0) == size);
  Check("stream Seek (slot 1) from the start",
        (int64_t)Call(stream, 1, kStreamDestructor, 3, 0, 0) == 3);
  /* The second argument, 2, counts from the end. The offset -1 fills all 64 bits, so a 100-byte
     file gives 99; a callee that took only 32 bits without the sign would see 4294967295. */
  Check("stream Seek (slot 1) from the end, 64-bit offset",
        (int64_t)Call(stream, 1, kStreamDestructor, (uint64_t)-1, 2, 0) == size - 1);
  Check("stream LastError (slot 2)", I32(Call(stream, 2, kStreamDestructor, 0, 0, 0)) == 0);
  Destroy(stream, kStreamDestructor);
}

/* The two iterators belong to the caller and are destroyed here, while the first set stays with
   the list. */
static void CheckProperties(void* list) {
  Check("set list GetId (slot 0)", (uint32_t)COMPONENT(list, 0, 0, 0) == kPropertySetListId);
  void* sets = PTR(COMPONENT(list, 2, 0, 0));
  void* first = PTR(COMPONENT(list, 3, 0, 0));
  Check("set list CreateSetIterator (slot 2) and GetFirstSet (slot 3)", sets && first);
  if (!sets || !first) return;
  Check("set iterator GetCurrent (slot 0)", Call(sets, 0, kSetIteratorDestructor, 0, 0, 0) != 0);
  Check("set iterator IsValid (slot 1)", I32(Call(sets, 1, kSetIteratorDestructor, 0, 0, 0)) == 1);
  /* The item has one set, so the step leads past the end and returns 0. */
  Check("set iterator Next (slot 2) past the one set",
        I32(Call(sets, 2, kSetIteratorDestructor, 0, 0, 0)) == 0);
  Check("set GetCount (slot 0)", I32(Call(first, 0, kSetDestructor, 0, 0, 0)) >= 3);
  Check("set Get (slot 2) of the title",
        SameText(PTR(Call(first, 2, kSetDestructor, 3, 0, 0)), "Probe"));
  void* values = PTR(Call(first, 1, kSetDestructor, 0, 0, 0));
  Check("set CreateIterator (slot 1)", values != NULL);
  if (values != NULL) {
    Check("iterator GetKey (slot 0) starts at the resource URL",
          I32(Call(values, 0, kPropertyIteratorDestructor, 0, 0, 0)) == 1);
    Check("iterator GetValue (slot 1)", Call(values, 1, kPropertyIteratorDestructor, 0, 0, 0) != 0);
    int steps = 0;
    /* The limit of 64 steps ends the walk even if IsValid never reports the end. */
    while (I32(Call(values, 2, kPropertyIteratorDestructor, 0, 0, 0)) == 1 && steps < 64) {
      Call(values, 3, kPropertyIteratorDestructor, 0, 0, 0);
      ++steps;
    }
    /* Once past the last property, GetKey gives 36, not the key of an earlier property. */
    Check("iterator IsValid (slot 2) and Next (slot 3) walk to the end",
          steps >= 3 && I32(Call(values, 0, kPropertyIteratorDestructor, 0, 0, 0)) == 36);
    Destroy(values, kPropertyIteratorDestructor);
  }
  Destroy(sets, kSetIteratorDestructor);
}

/* The details component: found by its identifier alone, in no component list. */
static void CheckDetails(void* item) {
  int32_t count = I32(ENTRY(item, 3, 0, 0, 0));
  Check("item GetComponentCount (slot 3): the source and the property set list", count == 2);
  int listed = 0;
  /* Asks each listed component for its identifier, so a details component at any index would be
     noticed. */
  for (int32_t i = 0; i < count; ++i) {
    void* component = PTR(ENTRY(item, 4, i, 0, 0));
    if (component != NULL && (uint32_t)COMPONENT(component, 0, 0, 0) == kEntryDetailsId) ++listed;
  }
  Check("the details component stands in no component list", listed == 0);
  void* details = PTR(ENTRY(item, 5, kEntryDetailsId, 0, 0));
  Check("item FindComponent (slot 5) finds the details by their identifier", details != NULL);
  if (details == NULL) return;
  Check("details GetId (slot 0)", (uint32_t)COMPONENT(details, 0, 0, 0) == kEntryDetailsId);
  /* Details come as byte strings, unlike names and titles, hence the other comparison. */
  Check("details GetDetail (slot 2) of the duration",
        SameUtf8(PTR(COMPONENT(details, 2, 3, 0)), "0:01:02.500"));
  Check("details GetDetail (slot 2) of an unknown detail is null",
        COMPONENT(details, 2, 99, 0) == 0);
  Check("details GetServerPosition (slot 3) of an item no listing made",
        I32(COMPONENT(details, 3, 0, 0)) == -1);
  Check("details GetOtherResourceCount (slot 4)", I32(COMPONENT(details, 4, 0, 0)) == 1);
  /* The first argument is the index of the resource and the second picks the detail. With a count
     of 1, index 0 is valid and index 1 is already past the end. */
  Check("details GetOtherResource (slot 5) of the other resource's URL",
        SameUtf8(PTR(COMPONENT(details, 5, 0, 1)), "http://probe/other.mp3"));
  Check("details GetOtherResource (slot 5) past the end is null", COMPONENT(details, 5, 1, 1) == 0);
}

static void CheckItem(void* item, int64_t size) {
  Check("item GetName (slot 1)", SameText(PTR(ENTRY(item, 1, 0, 0, 0)), "Probe"));
  Check("item GetContentLength (slot 10)", (int64_t)ENTRY(item, 10, 0, 0, 0) == size);
  Check("item IsFolder (slot 14)", I32(ENTRY(item, 14, 0, 0, 0)) == 0);
  void* stream = NULL;
  Check("item OpenStream (slot 9) on its local file",
        I32(ENTRY(item, 9, &stream, 0, 0)) == 0 && stream != NULL);
  /* The stream is handed over: CheckStream destroys it, so it must not be used afterwards. */
  if (stream != NULL) CheckStream(stream, size);
  /* The list is a face of the item and must not be destroyed here: that would destroy the item, as
     the loop over the clones below relies on. */
  void* list = PTR(ENTRY(item, 5, kPropertySetListId, 0, 0));
  Check("item FindComponent (slot 5) finds the property set list", list != NULL);
  if (list != NULL) CheckProperties(list);
  CheckDetails(item);

  /* Destroying a clone through a secondary face destroys the whole clone. */
  const uint32_t faces[] = {kPropertySetListId, kNotificationSourceId, kEntryDetailsId};
  /* Every pass needs a fresh clone, because destroying the face uses it up. The clone is not
     destroyed a second time through its own pointer. */
  for (size_t i = 0; i < sizeof faces / sizeof faces[0]; ++i) {
    void* clone = PTR(ENTRY(item, 0, 0, 0, 0));
    void* face = clone != NULL ? PTR(ENTRY(clone, 5, faces[i], 0, 0)) : NULL;
    char text[96];
    snprintf(text, sizeof text, "a clone's face 0x%08x is a face of its own", faces[i]);
    /* A face at another address than the clone is what makes the case worthwhile: its destructor
       has to find its way back to the start of the object before freeing it. */
    Check(text, face != NULL && face != clone);
    if (face != NULL) Destroy(face, kComponentDestructor);
  }
}

/* AddChild (slot 16) and RemoveAllChildren (slot 18) take signed 32-bit flags: any nonzero
   value counts, whatever its low byte. RemoveChild (slot 17) hands a child back. */
static void CheckIntegerFlags(NewItem newItem, const uint16_t* path) {
  /* The title also fills the size argument of the three items, as no check in this function reads
     a size. */
  uint16_t title[8];
  ToUnits("Probe", title, 8);
  void* parent = newItem(title, path, title);
  void* kept = newItem(title, path, title);
  void* destroyed = newItem(title, path, title);
  /* One observer for each item tells the two effects apart: the parent's hears changes to its
     children, a child's hears its own destruction. */
  struct Observer parentHears, keptHears, destroyedHears;
  Attach(parent, &parentHears);
  Attach(kept, &keptHears);
  Attach(destroyed, &destroyedHears);

  /* 256 is 0x100, with a low byte of 0. A callee that took the flag as a bool would see false and
     stay silent. */
  ENTRY(parent, 16, kept, 256, 0);
  Check("AddChild (slot 16) with notify 256 announces the change",
        parentHears.heard[kChildrenChanged] == 1);
  /* 65536 is 0x10000, whose low 16 bits are all 0, so this also catches a flag cut to 16 bits.
     Adding the same child again is announced again, which brings the count to 2. */
  ENTRY(parent, 16, kept, 65536, 0);
  Check("AddChild (slot 16) with notify 65536 announces the change",
        parentHears.heard[kChildrenChanged] == 2);
  /* The first argument is destroy and the second notify. One call gives one announcement, so the
     count goes from 2 to 3, and kept lives on to be used again below. */
  ENTRY(parent, 18, 0, 256, 0);
  Check("RemoveAllChildren (slot 18) with destroy 0, notify 256: announced, nothing destroyed",
        parentHears.heard[kChildrenChanged] == 3 && keptHears.heard[kSourceDestroyed] == 0);
  ENTRY(parent, 16, destroyed, 0, 0);
  Check("AddChild (slot 16) with notify 0 is silent", parentHears.heard[kChildrenChanged] == 3);
  /* After this call the pointer destroyed is dead; only its observer, which belongs to this
     function, may still be read. It is therefore neither detached nor destroyed below. */
  ENTRY(parent, 18, 65536, 0, 0);
  Check(
      "RemoveAllChildren (slot 18) with destroy 65536, notify 0: the child is destroyed, silently",
      destroyedHears.heard[kSourceDestroyed] == 1 && parentHears.heard[kChildrenChanged] == 3);
  ENTRY(parent, 16, kept, 0, 0);
  /* Slot 17 has no notify flag and announces by itself. The silent AddChild before it left the
     count at 3, so 4 is the removal alone. */
  ENTRY(parent, 17, kept, 0, 0);
  Check("RemoveChild (slot 17) of a child announces it and hands it back",
        parentHears.heard[kChildrenChanged] == 4 && keptHears.heard[kSourceDestroyed] == 0);

  /* No longer a child of parent, so it has to be freed on its own. The observer goes first, since
     the destructor would otherwise still notify it. */
  Detach(kept, &keptHears);
  Destroy(kept, kEntryDestructor);
  Detach(parent, &parentHears);
  Destroy(parent, kEntryDestructor);
}

/* Owns the driver, the item and the handle it makes, and destroys each once. The volume and its
   root are borrowed from the driver and end with it, so the driver goes last. */
static void CheckDriver(void* module, void* probe, const char* file, int64_t size) {
  typedef void* (*Create)(void);
  Create create = EXPORT(Create, module, "TavoFileSystemDriver_Create");
  void* driver = create != NULL ? create() : NULL;
  Check("TavoFileSystemDriver_Create gives a driver", driver != NULL);
  if (driver == NULL) return;
#define DRIVER(slot, a) Call(driver, slot, kDriverDestructor, ARG(a), 0, 0)
  Check("driver GetVolumeCount (slot 0)", I32(DRIVER(0, 0)) == 1);
  void* volume = PTR(DRIVER(1, 0));
  /* The single volume has index 0; index 1 is the first past the end and gives null. */
  Check("driver GetVolume (slot 1) of 0 and of 1", volume != NULL && DRIVER(1, 1) == 0);
  Check("driver GetComponentCount (slot 2)", I32(DRIVER(2, 0)) == 0);
  Check("driver GetComponent (slot 3)", DRIVER(3, 0) == 0);
  Check("driver FindComponent (slot 4)", DRIVER(4, kVolumeRefreshId) == 0);
  if (volume != NULL) {
#define VOLUME(slot, a) Call(volume, slot, kVolumeDestructor, ARG(a), 0, 0)
    Check("volume GetKind (slot 0)", I32(VOLUME(0, 0)) == 4);
    Check("volume GetName (slot 1)", SameText(PTR(VOLUME(1, 0)), "Lumenhall Network"));
    Check("volume GetComponentCount (slot 2)", I32(VOLUME(2, 0)) == 1);
    void* refresh = PTR(VOLUME(3, 0));
    /* Both ways must lead to the same pointer, and one that differs from the volume: the refresh
       interface is a face with a table of its own. */
    Check("volume GetComponent (slot 3) and FindComponent (slot 4) give its refresh face",
          refresh != NULL && refresh != volume && PTR(VOLUME(4, kVolumeRefreshId)) == refresh);
    if (refresh != NULL) {
      Check("refresh GetId (slot 0)", (uint32_t)COMPONENT(refresh, 0, 0, 0) == kVolumeRefreshId);
      Check("refresh Refresh (slot 2)", I32(COMPONENT(refresh, 2, 0, 0)) == 0);
    }
    void* root = PTR(VOLUME(5, 0));
    Check("volume GetRootFolder (slot 5)", root != NULL);
    if (root != NULL) CheckRoot(root);
  }
  NewItem newItem = EXPORT(NewItem, probe, "ProbeNewItem");
  uint16_t title[8], path[4096], sizeText[32];
  char digits[32];
  /* The probe takes the size as text. int64_t is long on 64-bit Linux, so the cast makes the
     argument fit %lld. */
  snprintf(digits, sizeof digits, "%lld", (long long)size);
  ToUnits("Probe", title, 8);
  ToUnits(file, path, 4096);
  ToUnits(digits, sizeText, 32);
  void* item = newItem != NULL ? newItem(title, path, sizeText) : NULL;
  Check("the probe makes an item", item != NULL);
  if (item != NULL) {
    CheckItem(item, size);
    CheckIntegerFlags(newItem, path);
    /* The root folder handle's own slot: MakeHandle (17) over an entry answers with its name. */
    void* root = volume != NULL ? PTR(Call(volume, 5, kVolumeDestructor, 0, 0, 0)) : NULL;
    /* On the root, slot 17 is MakeHandle, while on the probe's items the same number is
       RemoveChild: what a slot means past the destructor depends on the class of the object. */
    void* handle = root != NULL ? PTR(ENTRY(root, 17, item, 0, 0)) : NULL;
    Check("root folder handle MakeHandle (slot 17) gives a handle over the entry",
          handle != NULL && SameText(PTR(ENTRY(handle, 1, 0, 0, 0)), "Probe"));
    /* The handle goes before the item it stands for, so it is never left over a destroyed entry. */
    if (handle != NULL) Destroy(handle, kEntryDestructor);
    Destroy(item, kEntryDestructor);
  }
  Destroy(driver, kDriverDestructor);
}

/* Exit status 0 means that every check passed, 1 that a check failed or a library did not load,
   and 2 that the arguments were too few or FILE could not be examined. */
int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: linux_slot_host MODULE.so PROBE.so FILE\n");
    return 2;
  }
  /* RTLD_NOW makes an unresolved symbol fail here instead of at some later call; RTLD_LOCAL keeps
     the symbols of the two libraries from serving to resolve each other's. */
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  void* probe = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
  Check("dlopen of the module and the probe", module != NULL && probe != NULL);
  if (module == NULL || probe == NULL) return 1;
  struct stat file;
  /* The size found here is the reference for the content length, the read and the seek from the
     end, so the file must not change during the run. */
  if (stat(argv[3], &file) != 0) return 2;
  CheckExports(module);
  CheckDriver(module, probe, argv[3], (int64_t)file.st_size);
  printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
