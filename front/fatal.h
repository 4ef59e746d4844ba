// The fatal exits that every part of the program shares.
#pragma once

// The usage text on standard error, then status 1.
[[noreturn]] void usage();
// "revstore:  Out of memory." on standard error, then status 1.
[[noreturn]] void no_memory();
// Ends the run with status, or with 1 when standard output could not be
// written: a listing cut short by a full disk is no success.
[[noreturn]] void finish(int status);
