#include "main/options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/certlib.h"
#include "platform/xtk.h"
#include "report/iprintf.h"
#include "runtime/diag.h"
#include "runtime/fatal.h"
#include "runtime/state.h"

namespace {

// Values of getopt_long for the options that have no short form.
enum : int { opt_help = 256, opt_version, opt_json, opt_export, opt_refresh,
             opt_timeout, opt_tolerance, opt_status, opt_with_certificates,
             opt_changed_status };

// One row per option: getopt's table, the short option string and the
// help are all made from these, so that none can leave one out.
struct Option {
    const char *name;     // the long name, or null for a short option only
    int has_arg;          // no_argument or required_argument
    int value;            // the short option, or one of the values above
    const char *shown;    // as the help shows it
    const char *help;     // for the catalogue
    const char *heading;  // starts a section of the help, or null
};

const Option option_table[] = {
    {"list", no_argument, 'l', "-l, --list",
     N_("list the CRLs that the patterns select, or every CRL"),
     N_("Operations (one a run, first of: -a, --refresh, --status, -r, -e, --export-hashed, -l):")},
    {"add", no_argument, 'a', "-a, --add",
     N_("add the CRLs read from standard input or from -i"), nullptr},
    {"refresh", no_argument, opt_refresh, "    --refresh",
     N_("fetch and store newer CRLs that certificates name"),
     nullptr},
    {"status", no_argument, opt_status, "    --status",
     N_("tell whether certificates (-i or stored) are revoked"), nullptr},
    {"extract", no_argument, 'e', "-e, --extract",
     N_("write the selected CRLs to standard output or to -o"), nullptr},
    {"remove", no_argument, 'r', "-r, --remove", N_("remove the selected CRLs"),
     nullptr},
    {"export-hashed", required_argument, opt_export, "    --export-hashed=DIR",
     N_("write current or selected CRLs to DIR as <hash>.r<n>"), nullptr},
    {"verbose", no_argument, 'v', "-v, --verbose",
     N_("with -l: the full report of each CRL after its line"),
     N_("Options:")},
    {"debug", no_argument, 'd', "-d, --debug",
     N_("say on standard error what the tool decides"), nullptr},
    {"input", required_argument, 'i', "-i, --input=FILE",
     N_("read FILE or a URL: -a adds, -l lists its CRLs"), nullptr},
    {"output", required_argument, 'o', "-o, --output=FILE",
     N_("with -e: write to FILE instead of standard output"), nullptr},
    {"format", required_argument, 'f', "-f, --format=FORMAT",
     N_("with -e: pem (the default) or ber"), nullptr},
    {"json", no_argument, opt_json, "    --json",
     N_("with -l: a line of JSON per CRL (-v: with entries)"), nullptr},
    {"timeout", required_argument, opt_timeout, "    --timeout=SECONDS",
     N_("time each fetch may take to connect or stall (default 30)"), nullptr},
    {"tolerance", required_argument, opt_tolerance, "    --tolerance=DURATION",
     N_("a URL that fails warns till its CRL is due (default 24h)"),
     nullptr},
    {"with-certificates", no_argument, opt_with_certificates, "    --with-certificates",
     N_("with --export-hashed: the CA certificates too"), nullptr},
    {"changed-status", no_argument, opt_changed_status, "    --changed-status",
     N_("-e -o, --export-hashed: 3 when no file changed"), nullptr},
    {nullptr, no_argument, 'h', "-h, -?",
     N_("show the short usage text (status 1)"), nullptr},
    {"help", no_argument, opt_help, "    --help", N_("show this help"), nullptr},
    {"version", no_argument, opt_version, "    --version",
     N_("show the versions of revstore and its crypto library"), nullptr},
};

// The pattern forms, as the store understands them: each key of its table
// has a row here, which the key_lists test holds to the table.
struct Form {
    // Looked up in the catalogue when printed, though only a form marked with N_, such as "other
    // text", is offered for translation.
    const char *shown;
    const char *help;
};

const Form pattern_forms[] = {
    {"3, SLOT=3", N_("the CRL in slot 3")},
    {"192.0.2.1, 2001:db8::1", N_("an issuer alternative name of that address (IP=)")},
    {"pki@example.org", N_("an issuer alternative e-mail name (EMAIL=)")},
    {"CN=..., O=..., C=...", N_("an attribute of the issuer name, in any case")},
    {"DNS=ca.example.org", N_("an issuer alternative DNS name")},
    {"URI=http://...", N_("an issuer alternative URI")},
    {"ISSUER=text", N_("a part of the issuer name")},
    {"SUBJECT=text", N_("a part of a certificate's subject (certificates only)")},
    {"SERIAL=1a:2b:3c:4d", N_("a CRL revoking that serial; a certificate with it")},
    {"HASH=328b85a6", N_("the issuer name's hash, as hashed directories use it")},
    {"EXPIRED=yes|no", N_("whether the next update has passed")},
    {"SUPERSEDED=yes|no", N_("whether a newer CRL of its scope is stored")},
    {"DELTA=yes|no", N_("whether the CRL is a delta CRL")},
    {"VERIFIED=yes|no|unknown",
     N_("whether a stored issuer certificate verifies it")},
    {"DUE=36h, DUE=7d", N_("next update within that time from now (s, m, h, d)")},
    {"IDP=text", N_("a part of a name of the CRL's issuing distribution point")},
    {"AKI=0a:1b:...", N_("the authority key identifier, in hex (colons and case ignored)")},
    {N_("other text"), N_("a part of the CRL's issuer name, in any case")},
    {"!pattern", N_("excludes what the pattern selects")},
};

// A whole number of seconds from 1 to a day.
bool parse_timeout(const char *text, long *out)
{
    // strtol reports overflow through errno alone, so that is cleared first. end == text catches a
    // text without digits, and *end catches a tail: "30" passes, "30s" stops at the s, and "0" and
    // "86401" fail the range. On failure *out keeps its old value.
    char *end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 86400)
        return false;
    *out = value;
    return true;
}

// The forms of DUE=, or 0 for none.
bool parse_tolerance(const char *text, int64_t *out)
{
    if (std::string_view(text) == "0") {
        *out = 0;
        return true;
    }
    const std::optional<int64_t> span = certlib_span_seconds(text);
    *out = span.value_or(0);
    return span.has_value();
}

// The message, with the option's value in it, and the end of the run.
[[noreturn]] void refuse_value(const char *format)
{
    std::fprintf(stderr, format, optarg);
    std::fputc('\n', stderr);
    finish(1);
}

// The help fits a terminal of this many columns, in any language.
constexpr size_t help_width = 80;
// Where the texts of the rows begin: after two blanks, the option's
// column and one blank.
constexpr size_t shown_width = 24, text_column = 2 + shown_width + 1;

// Columns of UTF-8 text: one per character, as a terminal shows the
// catalogue's texts.
size_t columns(std::string_view text)
{
    size_t n = 0;
    for (char c : text)
        n += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    return n;
}

// The words of text in lines of at most width columns; a longer word
// stands on a line of its own.
std::vector<std::string> wrapped(std::string_view text, size_t width)
{
    std::vector<std::string> lines;
    std::string line;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = text.find_first_not_of(" \n", pos);
        if (start == std::string_view::npos)
            break;
        pos = std::min(text.find_first_of(" \n", start), text.size());
        const std::string_view word = text.substr(start, pos - start);
        if (!line.empty() && columns(line) + 1 + columns(word) > width) {
            lines.push_back(line);
            line.clear();
        }
        if (!line.empty())
            line += ' ';
        line += word;
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// A paragraph of translated texts, run together and wrapped.
void paragraph(std::initializer_list<const char *> texts)
{
    std::string text;
    for (const char *t : texts)
        text += std::string(_(t)) + " ";
    for (const std::string &line : wrapped(text, help_width))
        iprintf_raw("%s\n", line.c_str());
}

// An option or a pattern form and its text, which wraps under itself; a
// form too wide for its column stands on a line of its own.
void row(const char *shown, const char *help)
{
    const std::vector<std::string> lines = wrapped(_(help), help_width - text_column);
    const size_t width = columns(shown);
    iprintf_raw("  %s", shown);
    if (width > shown_width)
        iprintf_raw("\n%*s", static_cast<int>(text_column), "");
    else
        iprintf_raw("%*s", static_cast<int>(shown_width - width + 1), "");
    for (size_t i = 0; i < lines.size(); i++)
        iprintf_raw("%*s%s\n", i == 0 ? 0 : static_cast<int>(text_column), "",
                    lines[i].c_str());
}

} // namespace

options scan_options(int argc, char **argv)
{
    options opt;
    if (argc == 1)
        opt.usage_requested = true;
    // The leading "+" keeps glibc to the POSIX rule even without
    // POSIXLY_CORRECT; the "?" lets -? ask for the usage text.
    std::string shorts = "+?";
    std::vector<struct option> longs;
    for (const Option &o : option_table) {
        if (o.value < opt_help) {
            shorts += static_cast<char>(o.value);
            if (o.has_arg == required_argument)
                shorts += ':';
        }
        if (o.name)
            longs.push_back({o.name, o.has_arg, nullptr, o.value});
    }
    longs.push_back({nullptr, 0, nullptr, 0});

    int c;
    while ((c = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr)) != -1) {
        switch (c) {
        case 'd': certlib_mode |= CERTLIB_DEBUG; break;
        case 'v': verbose = 1; break;
        case 'l': opt.list = true; break;
        case 'a': opt.add = true; break;
        case 'r': opt.remove = true; break;
        case 'e': opt.extract = true; break;
        case 'f': opt.format = optarg; break;
        case 'i': opt.infile = optarg; break;
        case 'o': opt.outfile = optarg; break;
        case opt_help: opt.help = true; break;
        case opt_version: opt.version = true; break;
        case opt_json: opt.json = true; break;
        case opt_export: opt.export_dir = optarg; break;
        case opt_refresh: opt.refresh = true; break;
        case opt_status: opt.status = true; break;
        case opt_with_certificates: opt.with_certificates = true; break;
        case opt_changed_status: opt.changed_status = true; break;
        case opt_timeout:
            if (!parse_timeout(optarg, &fetch_timeout))
                refuse_value(_("revstore: --timeout=%s: not a number of seconds from 1 to 86400"));
            break;
        case opt_tolerance:
            if (!parse_tolerance(optarg, &refresh_tolerance))
                refuse_value(_("revstore: --tolerance=%s: not a duration (digits and one of s, m, h, d, or 0)"));
            break;
        default: opt.usage_requested = true; break; // -h, -? and errors
        }
    }
    return opt;
}

void print_help()
{
    paragraph({N_("Usage: revstore [option ...] [pattern ...]")});
    paragraph({N_("Keeps the CRL database of a certificate store.")});
    for (const Option &o : option_table) {
        if (o.heading) {
            iprint_raw("\n");
            paragraph({o.heading});
        }
        row(o.shown, o.help);
    }
    iprint_raw("\n");
    paragraph({N_("Patterns (after the options; the first argument that is no option ends them):")});
    for (const Form &f : pattern_forms)
        row(_(f.shown), f.help);
    iprint_raw("\n");
    paragraph({N_("When no stored CRL matches, the patterns are tried on the store's"),
               N_("certificates, and the tool acts on the CRL that covers each one found.")});
    iprint_raw("\n");
    paragraph({N_("Store: the directory named by CERTLIB_DIR (default /var/lib/certlib),"),
               N_("with the CRLs in crls/ and the certificates in certs/.")});
    iprint_raw("\n");
    paragraph({N_("Exit status: 0 on success; 1 when a pattern selects nothing, on bad"),
               N_("input and on every failure.")});
    paragraph({N_("--status: 0 when every certificate checked is good, 2 when any is"),
               N_("revoked, 1 otherwise (any unknown, nothing selected, a failure); from"),
               N_("cron, to hear of a certificate that is not good:")});
    iprintf_raw("  %s\n", "revstore --status >/dev/null || echo 'a certificate is not good'");
    iprintf_raw("\n%s\n", _("--refresh:"));
    const char *refresh_status[] = {
        N_("0  every URL gave a CRL (stored, up to date or older), or warned:"),
        N_("   it could not be fetched while the CRL stored from it is not due"),
        N_("   within --tolerance (named on standard error)"),
        N_("1  a URL could not be fetched while its CRL is due within"),
        N_("   --tolerance, expired or none (every such URL if the tolerance"),
        N_("   is 0); a URL answered with something refused (not a CRL, or"),
        N_("   one no stored certificate verifies); an issuer is left with an"),
        N_("   expired CRL; a line of the URL list is no URL; the patterns"),
        N_("   select no certificate"),
    };
    for (const char *line : refresh_status)
        iprintf_raw("  %s\n", _(line));
}

// The caller prints this and returns before it initialises the toolkit, so xtk_library_version is
// called without that start-up.
void print_version()
{
    iprintf_raw("revstore %s\n%s\n", REVSTORE_VERSION, xtk_library_version());
}
