// Which symbolic links a file that the tool writes for a user may be
// reached through.  A link that another user planted in a directory that
// everybody may write (/tmp) must not send a write of root's to a file of
// the planter's choosing; the kernel's protected_symlinks rule stops that
// where it is on, and the tool applies the same rule itself where it is off.
#pragma once

#include <string>

#include "platform/values/fd.h"

enum class link_rule {
    // Outside a sticky directory that everybody may write, any link; in
    // one, only a link of the caller's or of the directory's owner.
    protected_symlinks,
    // That, and wherever it lies, only a link of the caller's or root's.
    callers_own,
};

// The path that opening path reaches, every symbolic link on the way
// followed as the kernel follows it (a dangling last one's target
// included), each checked against the rule; names past the first missing
// one are kept as they are, and so is a link of /proc to an open file that
// no path names (a pipe), which only opening it follows.  False, with errno EACCES where a link is one
// that the rule forbids (refused_link is then its path) or ELOOP past 40
// links, and with errno of a failed look at the way otherwise.
bool followed_path(const std::string &path, link_rule rule, std::string &out,
                   std::string *refused_link = nullptr);

// The target of the symbolic link at path; empty where it is none.
std::string link_target_of(const std::string &path);

// The directory of a path that followed_path gave, opened step by step
// without following any link: one swapped in on the way after the look
// fails the open (ELOOP, ENOTDIR) instead of leading elsewhere.  None,
// with errno set, where it cannot be opened.
unique_fd open_directory_without_links(const std::string &path);
