// Diagnostics for whoever runs the module: one trace sink, off by default.
// When the environment variable LUMENHALL_TRACE names a file when the first
// line is traced, every refusal and failure is appended there as one line;
// nothing is ever written to standard output. A host program reads the file
// to tell "empty" from "failed" and to show why.
#pragma once

#include <cstdio>  // on MinGW: the printf dialect of the runtime's vsnprintf

#include "lumenhall/channel.h"  // kTraceVariable, the codes of the lines a program reads

namespace lumenhall {

// True when tracing is on (the variable was set and its file could be opened).
bool TraceEnabled();

// Appends "<seconds since the epoch> <where>: <message>\n" to the trace file
// when tracing is on, else does nothing. where names the layer ("ssdp",
// "browse", "stream", ...); the message is printf-formatted and cut to 1 KiB.
// Bytes below 0x20 and 0x7F are written as \xNN, so text from the network
// cannot forge lines. Any thread may call; lines never interleave.
void Trace(const char* where, const char* format, ...)
#if defined(__MINGW_PRINTF_FORMAT)
    // The formats are checked against the dialect that formats them: MinGW's C99 one in C++
    // (%zu, %lld), not msvcrt's that plain "printf" names there.
    __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)))
#elif defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Appends a line that a host program reads (lumenhall/channel.h): "<seconds> <where>: #<code>
// <shown>", then a tab and the context unless it is empty. Both texts are escaped as Trace
// escapes a message, so the tab is the only raw control byte of the line; cut to 1 KiB in all.
void TraceCoded(const TraceCode& code, const char* shown, const char* context);

}  // namespace lumenhall
