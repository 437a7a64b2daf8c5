/*
 * Finds abort support by a run-time cast; null stays null, so one test suffices.
 */
#include "streams/abortable_stream.h"

namespace lumenhall {

void AbortStream(ByteStream* stream) {
  if (auto* abortable = dynamic_cast<AbortableStream*>(stream)) abortable->AbortTransfers();
}

}  // namespace lumenhall
