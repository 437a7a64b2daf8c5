// A text file that reaches up into the directory: the include check refuses it.
#include <string>

#include "lumenhall/host.h"
#include "text/wide_string.h"
#include "directory/network_root.h"
