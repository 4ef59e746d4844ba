// The tests' switches of the toolkit's decoding.
#include "platform/x509/testing.h"

#include "platform/x509/internal.h"

// Defines the decoding switches that the setters below write; a switch keeps its value until its
// setter is called again.
xtk::decoding_switches xtk::switches;

void xtk_testing_force_slow_path(bool force) { xtk::switches.whole_crls = force; }

void xtk_testing_force_whole_certs(bool force) { xtk::switches.whole_certs = force; }

void xtk_testing_force_entry_forms(bool force) { xtk::switches.entry_forms = force; }
