/*
 * Gives the program's globals their storage and starting values, including certlib_mode and p11f,
 * which the store declares but does not define.
 */
#include "front/state.h"

int verbose = 0;
bool json_output = false;
int matches = 0;
int errors = 0;
std::set<std::string> removed_slots;
int certlib_mode = 0;
uintptr_t p11f = 0;
const char *extract_outfile = nullptr;
const char *extract_format = nullptr;
bool extract_started = false;
xtk_config *x509config = nullptr;
long fetch_timeout = 30;
export_state exporting;
refresh_state refreshing;
