// The entry point: options, start-up of the toolkit and the store, and the
// one operation that the command asks for.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "main/options.h"
#include "ops/add.h"
#include "ops/export.h"
#include "ops/extract.h"
#include "ops/list.h"
#include "ops/refresh.h"
#include "ops/remove.h"
#include "ops/status.h"
#include "patterns/patterns.h"
#include "platform/fetch/fetch.h"
#include "report/iprintf.h"
#include "runtime/diag.h"
#include "runtime/fatal.h"
#include "runtime/state.h"

namespace {

// The catalogue lies where the binary's own prefix puts it, found from the
// executable's path, so that a package unpacked anywhere and the build tree
// (which mirrors the installed layout) find theirs; the configured path is
// the fallback where /proc is missing.
std::string locale_dir()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.is_absolute())
        return REVSTORE_LOCALEDIR;
    return (exe.parent_path() / REVSTORE_LOCALEDIR_FROM_BINDIR).lexically_normal().string();
}

// With --changed-status, a run that wrote its files and changed none ends
// with 3, so that "&& reload" reloads a server only when its files
// changed; every other status stays as it is.
constexpr int nothing_changed = 3;

int changed_status(const options &opt, int status, bool changed)
{
    return opt.changed_status && status == 0 && !changed ? nothing_changed : status;
}

// The operation that the options ask for, on a store that is open.
int operate(const options &opt, int argc, char **argv)
{
    if (opt.add) {
        add_crl(opt.infile);
        return 0;
    }
    // Held until the operation is over, by the one owner of its texts.
    owned_certspec patterns = gather_certspec(argv + optind, argc - optind);
    certspec *spec = patterns.get();
    if (opt.refresh)
        return refresh_crls(spec, {argv + optind, static_cast<size_t>(argc - optind)});
    if (opt.status)
        return check_status(opt.infile, spec);
    if (opt.remove) {
        if (!spec) {
            std::fputs(_("revstore: missing pattern for remove\n"), stderr);
            return 1;
        }
        return remove_crls(spec);
    }
    if (opt.extract) {
        if (!spec) {
            std::fputs(_("revstore: missing pattern for extract\n"), stderr);
            return 1;
        }
        return changed_status(opt, 0, extract_crls(spec, opt.outfile, opt.format));
    }
    if (opt.export_dir) {
        bool changed = false;
        const int status = export_crls(opt.export_dir, spec, opt.with_certificates, &changed);
        return changed_status(opt, status, changed);
    }
    if (opt.infile)
        return print_input_crls(opt.infile, spec);
    return print_crls(spec);
}

// One operation, chosen by the options; the run's exit status, unless the
// operation ends the process itself.
int run(int argc, char **argv)
{
    std::setlocale(LC_ALL, "");
    textdomain("VELK_OST_OSCMD");
    bindtextdomain("VELK_OST_OSCMD", locale_dir().c_str());
    // Looked up once while memory is there: gettext loads the catalogue
    // and keeps the translation, so that no_memory finds it without
    // allocating when memory has run out.
    (void)_("revstore:  Out of memory.\n");

    certlib_mode = 0;
    options opt = scan_options(argc, argv);
    if (opt.usage_requested)
        usage();
    if (opt.help) {
        print_help();
        return 0;
    }
    if (opt.version) {
        print_version();
        return 0;
    }
    if (!(opt.add || opt.refresh || opt.status || opt.remove || opt.extract ||
          opt.export_dir || opt.list))
        usage();
    json_output = opt.json;

    x509config = &the_run.config;
    xtk_x509_library_set_default_config(x509config);
    if (!xtk_x509_library_initialize(x509config))
        xtk_fatal("x509_library_initialize failed.");
    // After the toolkit: the transfer library starts libcrypto too, which
    // then would keep its own allocator, and running out of memory inside
    // it would no longer end the run the one way.  Only runs that fetch
    // pay for starting it.
    std::string why;
    if ((opt.refresh || (opt.infile && is_fetch_url(opt.infile))) && !fetch_init(why)) {
        std::fprintf(stderr, _("revstore: cannot fetch by URL: libcurl: %s"), why.c_str());
        std::fputc('\n', stderr);
        return 1;
    }
    // A store that cannot be read would list as empty: that is no success.
    // Only adding makes a store that is not there; a refresh of a mistyped
    // store, from a timer, would otherwise make one and report success for
    // ever.
    if (opt.add)
        certlib_mode |= CERTLIB_CREATE;
    if (certlib_init(certlib_mode, 6) != 0)
        return 1;

    return operate(opt, argc, argv);
}

// A run that would end with 0, or with 2 (the answer "revoked" of
// --status), ends with 1 and a message when standard output could not be
// written: a listing cut short by a full disk is no success.  Any other
// status follows a failure that was reported already (an extraction to a
// full standard output among them): one message for it is enough, and its
// output goes out as the process exits.
int written_out(int status)
{
    if ((status == 0 || status == 2) && !iprint_flush()) {
        std::fprintf(stderr, "%s: %s\n", _("revstore: error writing output"),
                     std::strerror(iprint_error()));
        return 1;
    }
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    // Whichever part runs out of memory, the run ends the one way: a
    // failed new calls the handler, and the toolkit's allocations call it
    // too.  The catch takes the rest (an array size out of range).
    std::set_new_handler(no_memory);
    try {
        finish(written_out(run(argc, argv)));
    } catch (const std::bad_alloc &) {
        no_memory();
    }
}
