// For tests only: the store keeps its state for the process.
#pragma once

// Forgets everything loaded and the paths, as before certlib_init.
void certlib_reset_for_testing();
