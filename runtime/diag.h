// Diagnostics on standard error, looked up in the message catalogue.
#pragma once

#include <libintl.h>

#define _(text) gettext(text)
// Marks a text for the catalogue where it is looked up later.
#define N_(text) (text)

// The translation of text, then a line end.
void say(const char *text);
// The same, only under the debug flag.
void debug(const char *text);
