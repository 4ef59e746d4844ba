// iprintf with any argument texts through the report's own format texts,
// once with the shortcuts and once in reference mode, byte by byte: the
// output must be the same.  Arguments that are UTF-8 give lines that are
// UTF-8.
// Markup in a format text can end the run legitimately (indentation below
// 0), so only the report's fixed texts are used, in an order that keeps
// the indentation in range.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/start.h"
#include "report/iprintf.h"

namespace {

using print_fn = void (*)(const char *argument);

struct format {
    const char *text;
    print_fn print;
};

long long number(const char *text) { return std::strtoll(text, nullptr, 0); }

#define PLAIN(f) {f, [](const char *) { iprintf(f); }}
#define TEXT(f) {f, [](const char *a) { iprintf(f, a); }}
#define TEXT2(f) {f, [](const char *a) { iprintf(f, a, a); }}
#define INT(f) {f, [](const char *a) { iprintf(f, static_cast<int>(number(a))); }}
#define UINT(f) {f, [](const char *a) { iprintf(f, static_cast<unsigned>(number(a))); }}

// Every format text of report/.
const format formats[] = {
    PLAIN("CRL = #I\n"), PLAIN("IssuerName = "), PLAIN("ThisUpdate = "),
    PLAIN("NextUpdate = "), PLAIN("Extensions = #I\n"), PLAIN("IssuerAltNames = \n"),
    PLAIN("CRLNumber = "), PLAIN("DeltaCRLIndicator = "), PLAIN("#i#i"),
    PLAIN("Available = #I"), PLAIN(", "), PLAIN("(critical)"),
    PLAIN("(not available)"), TEXT("Available = #I%s#i\n"), PLAIN("#i\n"), PLAIN("#i"), PLAIN("#I[CRITICAL]#i\n"),
    PLAIN("#I[error]#i\n"), PLAIN("Following names detected = #I\n"), PLAIN("n/a"),
    PLAIN("Viewing specific name types = #I\n"), PLAIN("DN = "),
    PLAIN("No names of type IP, DNS, URI, EMAIL, RID, or DN detected.\n"),
    PLAIN("RevokedCertList = #I\n"), PLAIN("(not present)\n"), PLAIN("SerialNumber = "),
    PLAIN("RevocationDate = "), PLAIN("ReasonCode = "), PLAIN("HoldInstCode = #I"),
    PLAIN("InvalidityDate = "), PLAIN("\n"), PLAIN(" : "), PLAIN(" "), PLAIN("\n : "),
    PLAIN("[Public key invalid.]\n"), PLAIN("[Pretty print doesn't support this key type.]\n"),
    TEXT("%s"), TEXT("%s\n"), TEXT("#I<%s>#i\n"), TEXT("IP  = %s\n"), TEXT("DNS = %s\n"),
    TEXT("URI = #I%s#i\n"), TEXT("EMAIL = %s\n"), TEXT("RID = %s\n"), TEXT("OID = %s\n"),
    TEXT("Algorithm name (X.509) : %s\n"), TEXT2("Algorithm name   (lib) : %s{sign{%s}}\n"),
    UINT("%% Entry %u\n"), UINT("#i%% Entry %u\n"), UINT("%02x"), INT("Modulus n  (%4d bits) : #I\n"),
    INT("Exponent e (%4d bits) : #I"), INT("Modulus p     (%4d bits) : #I"),
};
constexpr size_t format_count = sizeof formats / sizeof formats[0];

// The depth a text needs before it and the change it makes.
struct markup {
    int needed = 0;
    int change = 0;
};

markup markup_of(const char *text)
{
    markup m;
    for (const char *p = text; *p; ++p) {
        if (p[0] != '#' || (p[1] != 'I' && p[1] != 'i'))
            continue;
        m.change += p[1] == 'I' ? 1 : -1;
        m.needed = std::max(m.needed, -m.change);
        ++p;
    }
    return m;
}

// Deep enough for any report, shallow enough for the widest step.
constexpr int max_depth = 100;

// RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(const std::string &text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned c = p[i];
        const size_t size = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2
                          : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (size == 0 || n - i < size)
            return false;
        if (size > 1) {
            const unsigned lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
            const unsigned hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
            if (p[i + 1] < lo || p[i + 1] > hi)
                return false;
            for (size_t k = 2; k < size; ++k)
                if ((p[i + k] & 0xC0) != 0x80)
                    return false;
        }
        i += size;
    }
    return true;
}

} // namespace

namespace {

// What the calls print, and whether all their arguments were UTF-8.
struct run_result {
    std::string out;
    bool utf8_in = true;
};

run_result run(const uint8_t *data, size_t size, bool reference)
{
    iprintf_reset();
    iprintf_reference(reference);
    iprintf_set(4 + data[0], 0, 1 + data[1] % 8);
    std::string rest(reinterpret_cast<const char *>(data + 2), size - 2);
    bool utf8_in = true;
    std::string out = printed([&] {
        int depth = 0;
        for (size_t pos = 0; pos < rest.size();) {
            size_t end = std::min(rest.find('\0', pos), rest.size());
            if (end > pos) {
                const format &f =
                    formats[static_cast<unsigned char>(rest[pos]) % format_count];
                markup m = markup_of(f.text);
                if (depth >= m.needed && depth + m.change <= max_depth) {
                    utf8_in = utf8_in && is_utf8(rest.substr(pos + 1, end - pos - 1));
                    f.print(rest.c_str() + pos + 1);
                    depth += m.change;
                }
            }
            pos = end + 1;
        }
        iprintf("\n");
    });
    return run_result{out, utf8_in};
}

} // namespace

// Two bytes choose the width (4 to 259) and the step (1 to 8); then each
// record up to a NUL is a byte that picks the format and the argument text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const run_result fast = run(data, size, false);
    if (run(data, size, true).out != fast.out)
        std::abort();
    // No cut falls inside a character: arguments that are UTF-8 give
    // output that is UTF-8.
    if (fast.utf8_in && !is_utf8(fast.out))
        std::abort();
    return 0;
}
