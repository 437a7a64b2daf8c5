#pragma once

#include "lumenhall/host.h"
#include "streams/content_settings.h"
#include "streams/local_files.h"

namespace lumenhall {

// Opens the content named by an item's resource text. A local path (a drive
// letter, "file://" in any case, or no "://") gives a FileStream on the whole
// text where local allows it, else a stream that refuses it; anything else
// gives the network stack SkipAheadCacheStream over ReadAheadStream (5 MiB
// ring) over the SchemeStream that picks the bottom layer: an HttpStream for
// http URLs (and a FileStream for other texts only where local allows it). Never returns null:
// a text that names nothing readable gives a stream whose reads fail, the
// reason traced.
// settings tell the HTTP stream the item's listed size and whether its server reads from a
// byte position (see ContentSettings).
// The caller owns the result and destroys it through its destructor slot;
// destroying the top destroys the whole stack. A null text counts as empty.
ByteStream* OpenStreamForUrl(const char16_t* text, LocalFiles local,
                             const ContentSettings& settings = ContentSettings());

// As above with settings.seeks = seeks.
ByteStream* OpenStreamForUrl(const char16_t* text, LocalFiles local, ByteSeeks seeks);

}  // namespace lumenhall
