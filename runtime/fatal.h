// The fatal exits that every part of the program shares.
#pragma once

// The usage text on standard error, then status 1.
[[noreturn]] void usage();
// "revstore:  Out of memory." on standard error, then status 1.
[[noreturn]] void no_memory();
// Ends the run with status; what is buffered for standard output goes out
// as the process exits (report/sink.h).  Whether it could be written is for
// the end of a successful run to tell (main/main.cpp).
[[noreturn]] void finish(int status);
