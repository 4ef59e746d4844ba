// <regex> for the tests.  GCC 12 at -O2 with the sanitizers warns that the
// std::function inside a state of the regex compiler may be used
// uninitialized where the state is moved (bits/regex_automaton.h); the
// state is always built whole first.  The warning is off for <regex>'s own
// templates only, so that a test's own code keeps it.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#else
#include <regex>
#endif
