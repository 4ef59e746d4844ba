// A walk over a CRL's entries with a cursor of its own.
#include "platform/x509/internal.h"
#include "platform/x509/x509.hpp"

// Walks a CRL's entries one at a time: the first next() allocates a cursor, later calls refill
// that same object, so each result overwrites the last. At the end the cursor is freed and null
// keeps coming back.
void xtk_entry_iterator::cursor_free::operator()(xtk_x509_revoked *cursor) const
{
    delete cursor;
}

xtk_entry_iterator::xtk_entry_iterator(xtk_x509_crl *crl) : crl_(crl) {}

xtk_entry_iterator::~xtk_entry_iterator() = default;

xtk_x509_revoked *xtk_entry_iterator::next()
{
    if (!started_) {
        started_ = true;
        cursor_.reset(new xtk_x509_revoked);
        if (xtk_x509_revoked *entry = xtk::first_entry(crl_, *cursor_))
            return entry;
    } else if (cursor_) {
        if (xtk_x509_revoked *entry = xtk::next_entry(*cursor_))
            return entry;
    }
    cursor_.reset();
    return nullptr;
}
