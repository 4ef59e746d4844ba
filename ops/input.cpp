#include "ops/input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "ops/fetched.h"
#include "ops/pem.h"
#include "ops/shown.h"
#include "runtime/diag.h"
#include "runtime/fatal.h"

namespace {

// As perror words it, the name escaped: it comes from the command line,
// and may hold anything a terminal acts on.
[[noreturn]] void failed_on(const char *name)
{
    const int err = errno;
    std::fprintf(stderr, "%s: %s\n", shown(name).c_str(), std::strerror(err));
    finish(1);
}

[[noreturn]] void too_large(size_t limit)
{
    if (limit == input_limit) {
        say(N_("revstore: input larger than 1 GiB; refused."));
    } else {
        std::fprintf(stderr, _("revstore: input larger than %zu MiB; refused."), limit >> 20);
        std::fputc('\n', stderr);
    }
    finish(1);
}

// Every free byte but one is read into, so the NUL behind the data always
// fits.  The buffer at least doubles when it grows: a CRL of tens of
// megabytes must not be copied once per kilobyte read.  It never grows
// beyond the limit and one pass, so that endless input (a device, a pipe)
// is refused before memory runs out.
buffer_ptr read_all(std::FILE *in, const char *name, size_t *count, size_t limit)
{
    struct stat st;
    if (fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uintmax_t>(st.st_size) > limit)
        too_large(limit);
    unsigned char *buffer = nullptr;
    size_t size = 0;
    *count = 0;
    do {
        if (size - *count < 1024) {
            size_t grown = std::min(std::max(size * 2, *count + 1024), limit + 1024);
            void *block = xtk_realloc(buffer, *count, grown);
            if (!block)
                no_memory();
            buffer = static_cast<unsigned char *>(block);
            size = grown;
        }
        *count += std::fread(buffer + *count, 1, size - *count - 1, in);
        if (std::ferror(in))
            failed_on(name);
        if (*count > limit)
            too_large(limit);
    } while (!std::feof(in));
    buffer[*count] = '\0';
    return buffer_ptr(buffer);
}

// The body in a buffer of its own, with the NUL behind it; null, with
// errno set, when its scratch file cannot be read back.
buffer_ptr buffer_of(const fetch_body &body, size_t *count)
{
    auto *buffer = static_cast<unsigned char *>(xtk_realloc(nullptr, 0, body.size() + 1));
    if (!buffer)
        no_memory();
    buffer_ptr owned(buffer);
    if (!body.read_into(buffer))
        return nullptr;
    buffer[body.size()] = '\0';
    *count = body.size();
    return owned;
}

buffer_ptr fetch_input(const char *url, size_t *count, size_t limit, crl_input *seen)
{
    fetch_result got = fetch_one(url, limit);
    if (seen) {
        seen->etag = got.etag;
        seen->last_modified = got.last_modified;
    }
    buffer_ptr body;
    if (got.failure.empty() && !(body = buffer_of(got.body, count)))
        got.failure = std::strerror(errno);
    if (!got.failure.empty()) {
        std::fprintf(stderr, _("revstore: %s: %s"), shown_url(url).c_str(),
                     shown(got.failure).c_str());
        std::fputc('\n', stderr);
        finish(1);
    }
    return body;
}

} // namespace

buffer_ptr read_input(const char *infile, size_t *count, size_t limit, crl_input *seen)
{
    if (infile && is_fetch_url(infile))
        return fetch_input(infile, count, limit, seen);
    if (!infile)
        return read_all(stdin, "stdin", count, limit);
    std::FILE *in = std::fopen(infile, "r");
    if (!in) {
        // No file of that name, and it reads as a URL: the scheme is
        // what the user got wrong, not the file.
        const std::string scheme = url_scheme(infile);
        if (errno == ENOENT && !scheme.empty()) {
            std::fprintf(stderr,
                         _("revstore: %s: the URL scheme %s is not supported; only http, https, ldap and file URLs are fetched"),
                         shown_url(infile).c_str(), shown(scheme).c_str());
            std::fputc('\n', stderr);
            finish(1);
        }
        failed_on(infile);
    }
    buffer_ptr input = read_all(in, infile, count, limit);
    std::fclose(in);
    return input;
}

namespace {

xtk_crl_ptr try_crl(const unsigned char *bytes, size_t count)
{
    xtk_crl_ptr crl(xtk_x509_crl_allocate());
    if (!crl)
        no_memory();
    // Read where it lies: a CRL of tens of megabytes is not copied again.
    // Each decoded CRL is kept beside the buffer that holds its bytes, and
    // is released before it (see crl_input).  The entries are checked, so
    // that what decoding whole refuses stays refused.
    if (!xtk_x509_crl_decode_in_place({bytes, count}, crl.get(), {.check_entries = true}))
        return nullptr;
    return crl;
}

xtk_crl_ptr decode_crl(const unsigned char *bytes, size_t count)
{
    xtk_crl_ptr crl = try_crl(bytes, count);
    debug(crl ? N_("This is a CRL.") : N_("Not BER format."));
    return crl;
}

// Each block of a bundle on its own.  The traces follow once the outcome
// is known: a bundle without any CRL fails as a single block does, with
// the single block's traces.
bool read_bundle(crl_input &in, size_t count)
{
    std::vector<pem_body> bodies = pem_bodies(in.input.get(), count);
    if (bodies.size() < 2)
        return false;
    std::vector<const char *> traces;
    for (size_t i = 0; i < bodies.size(); i++) {
        size_t decoded_count = 0;
        buffer_ptr decoded(pem_body_to_ber(in.input.get(), bodies[i], &decoded_count));
        xtk_crl_ptr crl = decoded ? try_crl(decoded.get(), decoded_count) : nullptr;
        traces.push_back(crl ? N_("This is a CRL.") : N_("Not BER format."));
        if (!crl)
            continue;
        in.crls.push_back(input_crl{decoded.get(), decoded_count,
                                    std::move(crl), static_cast<int>(i + 1)});
        in.decoded.push_back(std::move(decoded));
    }
    if (in.crls.empty())
        return false;
    for (const char *trace : traces)
        debug(trace);
    debug(N_("PEM format detected."));
    in.bundle = true;
    return true;
}

// The CRLs of the count bytes in in.input, or the text of the message that
// refuses them.
const char *detect_crls(crl_input &in, size_t count)
{
    if (xtk_crl_ptr crl = decode_crl(in.input.get(), count)) {
        debug(N_("BER format detected."));
        in.crls.push_back(input_crl{in.input.get(), count, std::move(crl), 0});
        return nullptr;
    }
    if (read_bundle(in, count))
        return nullptr;
    // Without a body pem_to_ber releases the input itself.
    const bool kept = pem_has_body(in.input.get(), count);
    buffer_ptr decoded(pem_to_ber(in.input.get(), &count));
    if (!decoded) {
        if (!kept)
            (void)in.input.release();
        return N_("Input is neither PEM-encoded nor BER-encoded; unable to continue.");
    }
    xtk_crl_ptr crl = decode_crl(decoded.get(), count);
    if (!crl)
        return N_("Unknown format given.");
    debug(N_("PEM format detected."));
    in.crls.push_back(input_crl{decoded.get(), count, std::move(crl), 0});
    in.decoded.push_back(std::move(decoded));
    return nullptr;
}

} // namespace

crl_input read_crl_input(const char *infile)
{
    crl_input in;
    size_t count;
    in.input = read_input(infile, &count, input_limit, &in);
    if (const char *refusal = detect_crls(in, count)) {
        say(refusal);
        finish(1);
    }
    return in;
}

crl_input crl_input_of(const fetch_body &body, const char **refusal, int *error)
{
    crl_input in;
    size_t count = 0;
    *error = 0;
    in.input = buffer_of(body, &count);
    if (!in.input) {
        *error = errno;
        *refusal = nullptr;
        return in;
    }
    *refusal = detect_crls(in, count);
    if (*refusal)
        in.crls.clear();
    return in;
}
