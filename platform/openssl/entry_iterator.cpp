// A walk over a CRL's entries with a cursor of its own.
#include "platform/openssl/internal.h"
#include "platform/xtk.hpp"

void xtk_entry_iterator::cursor_free::operator()(xtk_x509_revoked *cursor) const
{
    delete cursor;
}

xtk_entry_iterator::xtk_entry_iterator(xtk_x509_crl *crl) : crl_(crl) {}

xtk_entry_iterator::~xtk_entry_iterator() = default;

// The same steps as the CRL's own walk (revoked.cpp), on this cursor.
xtk_x509_revoked *xtk_entry_iterator::next()
{
    if (crl_ == nullptr || !crl_->crl)
        return nullptr;
    if (!cursor_) {
        if (started_)
            return nullptr;
        cursor_.reset(new xtk_x509_revoked);
        cursor_->crl = crl_;
    }
    xtk_x509_revoked &cursor = *cursor_;
    const bool first = !started_;
    started_ = true;
    if (crl_->in_place) {
        const unsigned char *at = first ? crl_->entries : cursor.next;
        // An entry that did not decode leaves no next: the walk ends there.
        if (at == nullptr || at >= crl_->entries_end || (!first && !cursor.fast && !cursor.entry)) {
            cursor_.reset();
            return nullptr;
        }
        xtk::read_entry_at(cursor, at);
        return &cursor;
    }
    STACK_OF(X509_REVOKED) *entries = X509_CRL_get_REVOKED(crl_->crl.get());
    const int index = first ? 0 : cursor.index + 1;
    if (entries == nullptr || index >= sk_X509_REVOKED_num(entries)) {
        cursor_.reset();
        return nullptr;
    }
    cursor = xtk_x509_revoked{};
    cursor.crl = crl_;
    cursor.index = index;
    cursor.entry = sk_X509_REVOKED_value(entries, index);
    return &cursor;
}
