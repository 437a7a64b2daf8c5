// A text file that includes only its own layer, the one below, the contract and the system.
#include <string>

#include "expat.h"
#include "lumenhall/host.h"
#include "platform/utf8.h"
#include "text/wide_string.h"
