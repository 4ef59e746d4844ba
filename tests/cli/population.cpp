/*
 * Builds a random PKI from one seed, certificates first and then the CRLs that cover them, and
 * finds a leaf's chain in the result. The draws come from a single stream in Builder, so adding,
 * dropping or reordering one changes what is generated after it. The certificate lists must be
 * complete before crls_of runs, because it holds pointers into them and writes distribution points
 * through those pointers. Times are offsets from the clock, so dates move between runs while the
 * structure stays.
 */
#include "tests/cli/population.h"

#include <cstdio>
#include <ctime>

namespace pki {

namespace {

// The standard library's distributions differ between implementations;
// the engine's output does not.
struct Random {
    std::uint64_t state;
    std::uint64_t next()
    {
        // splitmix64
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Needs n above zero, since the draw is reduced modulo n; the result runs from 0 to n - 1.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
};

constexpr int compromises = 0x40 | 0x20;
// Shares no bit with compromises, so the two partition CRLs never claim the same reason.
constexpr int other_reasons = 0x10 | 0x08 | 0x04 | 0x02 | 0x01 | 0x8000;
const std::string indirect_url = "http://crl.example/indirect.crl";

struct Builder {
    Random r;
    Pki p{};
    int keys = 1, serials = 1;
    const std::time_t now = std::time(nullptr);

    std::string serial()
    {
        char text[16];
        std::snprintf(text, sizeof text, "%02X", serials++);
        return text;
    }

    // An hour old and current, expired a day ago, or valid from tomorrow.
    void times(Crl &c, int expired_percent, int future_percent)
    {
        // One draw decides among the three cases: with 10 and 5, values 0 to 9 mean expired, 10 to
        // 14 future, and the rest leave the times as the caller had them.
        const int t = r.below(100);
        if (t < expired_percent)
            c.this_update = now - 10 * 86400, c.next_update = now - 86400;
        else if (t < expired_percent + future_percent)
            c.this_update = now + 86400, c.next_update = now + 8 * 86400;
    }

    Entry entry(const Cert &c, bool final_only = false)
    {
        static const int reasons[] = {-1, key_compromise, ca_compromise, affiliation_changed,
                                      superseded, cessation, hold};
        const int reason = reasons[r.below(final_only ? 6 : 7)];
        Entry e{c.serial};
        if (reason >= 0)
            e.reason = reason;
        e.critical_unknown = r.chance(3);
        return e;
    }

    // The CRLs of one CA, covering the certificates that it issued.
    void crls_of(const Cert &ca, int crl_key)
    {
        // These point into p.cas and p.leaves, so neither vector may grow while they are in use;
        // this method appends to p.crls alone.
        std::vector<Cert *> issued;
        for (Cert &c : p.cas)
            if (c.issuer == ca.cn && &c != &ca && !(c.cn == ca.cn && c.key == ca.key))
                issued.push_back(&c);
        for (Cert &c : p.leaves)
            if (c.issuer == ca.cn && c.crl_issuer.empty())
                issued.push_back(&c);
        // Of the ten values, 0 gives the CA no CRL, 1 to 5 one complete CRL, 6 and 7 shards, 8 and
        // 9 reason partitions.
        const int mode = r.below(10);
        if (mode == 0)
            return;
        std::vector<Crl> made;
        auto fresh = [&]() {
            Crl c{ca.cn, crl_key};
            if (crl_key != ca.key && r.chance(20))
                c.signer = ca.key;
            times(c, 10, 5);
            c.critical_unknown = r.chance(5);
            return c;
        };
        if (mode <= 5) {
            Crl c = fresh();
            for (Cert *cert : issued)
                if (r.chance(30))
                    c.entries.push_back(entry(*cert));
            made.push_back(c);
        } else if (mode <= 7) {
            // Shards: every certificate names the shard that lists it.
            for (int shard = 0; shard < 2; shard++) {
                Crl c = fresh();
                const std::string url =
                    "http://crl.example/" + ca.serial + "-" + std::to_string(shard) + ".crl";
                c.idp = ts::IdpSpec{{url}};
                c.idp->only_user = r.chance(15);
                c.idp->only_ca = !c.idp->only_user && r.chance(15);
                // The code of the serial's last character picks the shard: "04" ends in '4', code
                // 52, so shard 0; "0A" ends in 'A', code 65, so shard 1.
                for (Cert *cert : issued)
                    if (cert->serial.back() % 2 == shard) {
                        cert->dps = {url};
                        if (r.chance(30))
                            c.entries.push_back(entry(*cert));
                    }
                made.push_back(c);
            }
        } else {
            // Reason partitions, the second missing some reasons at times.
            Crl a = fresh(), b = fresh();
            a.idp = ts::IdpSpec{};
            a.idp->reasons = compromises;
            b.idp = ts::IdpSpec{};
            // Without 0x02 the mask falls from 0x801f to 0x801d, and that reason is then covered
            // by neither CRL.
            b.idp->reasons = r.chance(30) ? other_reasons & ~0x02 : other_reasons;
            for (Cert *cert : issued)
                if (r.chance(30)) {
                    Entry e = entry(*cert);
                    // An entry without a reason goes to b.
                    const bool compromise =
                        e.reason && (*e.reason == key_compromise || *e.reason == ca_compromise);
                    (compromise ? a : b).entries.push_back(e);
                }
            made.push_back(a);
            made.push_back(b);
        }
        for (Crl &c : made) {
            p.crls.push_back(c);
            if (!r.chance(25))
                continue;
            // A delta: new entries, and holds of the complete CRL lifted.
            p.crls.back().freshest = true;
            // Copying c keeps its issuer, signing key and idp, so the delta has the scope of its
            // base.
            Crl d = c;
            d.freshest = false;
            d.base = c.number;
            d.number = c.number + 1;
            d.entries.clear();
            d.critical_unknown = r.chance(3);
            // Clears the times copied from the base, which may be expired or future; times()
            // leaves them at zero in the current case.
            d.this_update = d.next_update = 0;
            times(d, 20, 0);
            for (const Entry &e : c.entries)
                if (e.reason == hold && r.chance(50))
                    d.entries.push_back({e.serial, remove_from_crl});
            for (Cert *cert : issued)
                if (r.chance(15))
                    d.entries.push_back(entry(*cert));
            p.crls.push_back(d);
        }
    }

    Pki make()
    {
        p.cas.push_back(Cert{"Root CA", keys++, serial()});
        std::vector<int> level_of = {0};  // by index of p.cas
        // Indexed like p.cas; holds the CA's own key until a separate CRL signer's key replaces it
        // below.
        std::vector<int> crl_key = {p.cas[0].key};
        const int levels = 1 + r.below(3);
        for (int level = 1; level <= levels; level++) {
            std::vector<size_t> parents;
            for (size_t i = 0; i < level_of.size(); i++)
                if (level_of[i] == level - 1)
                    parents.push_back(i);
            const int count = 1 + r.below(2);
            for (int i = 0; i < count; i++) {
                // A copy, not a reference, because push_back may move the elements of p.cas.
                const Cert parent = p.cas[parents[static_cast<size_t>(
                    r.below(static_cast<int>(parents.size())))]];
                p.cas.push_back(Cert{"CA " + std::to_string(level) + "." + std::to_string(i),
                                     keys++, serial(), parent.cn, parent.key});
                level_of.push_back(level);
                crl_key.push_back(p.cas.back().key);
            }
        }
        // Fixed before CRL signers are appended, so the later loops up to ca_count visit just the
        // root and the CAs, and their indexes match crl_key.
        const size_t ca_count = p.cas.size();
        for (size_t i = 1; i < ca_count; i++)
            if (r.chance(20)) {
                const Cert ca = p.cas[i];
                const int key = keys++;
                p.cas.push_back(crl_signer(ca, key, serial(), r.chance(85)));
                level_of.push_back(-1);
                crl_key[i] = key;
            }
        const bool indirect = r.chance(15);
        const int indirect_key = keys++;
        if (indirect) {
            p.cas.push_back(crl_signer(Cert{"CRL Issuer", 0, "", "Root CA", p.cas[0].key},
                                       indirect_key, serial()));
            level_of.push_back(-1);
        }
        const int leaves = 2 + r.below(3);
        for (int i = 0; i < leaves; i++) {
            // ca_count is at least 2, so below() gets a positive range; with 4, the second branch
            // gives 1 to 3, while index 0 is the root.
            const size_t at = r.chance(10) ? 0 : 1 + static_cast<size_t>(r.below(
                                                         static_cast<int>(ca_count) - 1));
            const Cert issuer = p.cas[at];
            // Leaves share key 100, clear of the counted keys, which reach 14 at most: the root,
            // six CAs, six CRL signers and the indirect issuer.
            Cert leaf{"Leaf " + std::to_string(i), 100, serial(), issuer.cn, issuer.key};
            leaf.ca = false;
            if (indirect && r.chance(50)) {
                leaf.dps = {indirect_url};
                leaf.crl_issuer = "CRL Issuer";
            }
            p.leaves.push_back(leaf);
        }
        for (size_t i = 0; i < ca_count; i++)
            crls_of(p.cas[i], crl_key[i]);
        if (indirect) {
            Crl c{"CRL Issuer", indirect_key};
            c.idp = ts::IdpSpec{{indirect_url}};
            c.idp->indirect = true;
            times(c, 10, 0);
            for (const Cert &leaf : p.leaves)
                if (!leaf.crl_issuer.empty() && r.chance(40)) {
                    Entry e = entry(leaf);
                    // The CRL's own issuer did not issue this certificate, so the entry has to
                    // name who did.
                    e.cert_issuer = leaf.issuer;
                    c.entries.push_back(e);
                }
            p.crls.push_back(c);
        }
        return p;
    }
};

} // namespace

Pki population(std::uint64_t seed)
{
    Builder b{Random{seed}};
    return b.make();
}

// The result points into p and at leaf, so both must outlive it.
std::vector<const Cert *> chain_of(const Pki &p, const Cert &leaf)
{
    std::vector<const Cert *> chain = {&leaf};
    // The size bound ends the walk if issuers form a loop; a leaf from population() needs at most
    // five certificates: itself, three levels of CAs and the root.
    while (!chain.back()->issuer.empty() && chain.size() < 10) {
        const Cert *up = nullptr;
        for (const Cert &c : p.cas)
            if (c.cn == chain.back()->issuer && c.key == chain.back()->signer && c.ca)
                up = &c;
        if (!up)
            return {};
        chain.push_back(up);
    }
    return chain;
}

} // namespace pki
