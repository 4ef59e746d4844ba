// The fatal exits that every part of the program shares.
#pragma once

// The usage text on standard error, then status 1.
[[noreturn]] void usage();
// "revstore:  Out of memory." on standard error, then status 1.
[[noreturn]] void no_memory();
// Ends the run with status.  A run that would end with 0, or with 2 (the
// answer "revoked" of --status), ends with 1 and a message when standard
// output could not be written: a listing cut short by a full disk is no
// success.  Any other status follows a failure that was reported already,
// and adds nothing to its message.
[[noreturn]] void finish(int status);
