#pragma once

#include "lumenhall/host.h"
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
// The caller owns the result and destroys it through its destructor slot;
// destroying the top destroys the whole stack. A null text counts as empty.
ByteStream* OpenStreamForUrl(const char16_t* text, LocalFiles local);

// Whether the resource's server lets it be read from a byte position (its
// DLNA flags say so for each resource).
enum class ByteSeeks { kAllowed, kRefused };

// As above; with kRefused the network stack is read from the start only: a
// Seek that would move the bottom of the stack fails at once with
// NotSupported instead of sending a request the server refuses, and the
// layers above treat the stream as one of unknown size.
ByteStream* OpenStreamForUrl(const char16_t* text, LocalFiles local, ByteSeeks seeks);

}  // namespace lumenhall
