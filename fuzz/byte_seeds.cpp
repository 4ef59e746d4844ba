/*
 * Builds seed inputs as plain byte strings and stores them as numbered files for the fuzz targets
 * to start from. Each maker walks a fixed list, numbers its files from 0 and hands each input to
 * write(). They share no state, so they can run in any order, and the same lists give the same
 * files at every run. Files of the same name are overwritten but none is removed, so after a list
 * shrinks the old extras stay until the directory is emptied.
 */
#include "fuzz/byte_seeds.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace seeds {

namespace fs = std::filesystem;
using ts::Bytes;
using namespace std::string_literals;

void write(const fs::path &path, const Bytes &bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // The stream buffers, so a full disk may show only at this flush; the destructor would swallow
    // the error. A failed open is caught here too, because the stream stays failed.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

// Two bytes of width and step, then records: a format selector and the
// argument text, each ended by a NUL.
void iprintf_seeds(const fs::path &dir)
{
    const std::vector<Bytes> arguments = {
        "CN=Example Issuing CA, O=Example Org, C=US",
        "2026-12-01T08:00:00Z",
        "4294967295",
        "-1",
        "0x7fffffff",
        "1a2b3c4d",
        std::string(300, 'x'),
        "word " + std::string(120, 'w') + " and more words after it",
        "line\nbreaks\n\ninside",
        "tabs\tand\vother\fspace\r",
        "#I markup-like #i text %s %d %%",
        "\xe4\xb8\xad\xe6\x96\x87 UTF-8",
        "            leading blanks",
        "",
    };
    // The target adds 4 to the first byte, and 1 to the second modulo 8: {76, 1} means width 80
    // and step 2, {0, 0} the narrowest setting, 4 and 1.
    const int widths[][2] = {{76, 1}, {0, 0}, {16, 3}, {128, 7}, {255, 1}, {36, 2}};
    int seed = 0;
    for (const auto &w : widths) {
        for (int start = 0; start < 3; start++) {
            Bytes bytes{static_cast<char>(w[0]), static_cast<char>(w[1])};
            for (int i = 0; i < 64; i++) {
                // start sets both the stride through the formats and the offset into the texts, so
                // the pairs differ between files: with start 1, i = 30 gives selector 60 % 52 = 8
                // and text 31 % 14 = 3, "-1".
                bytes += static_cast<char>(i * (start + 1) % 52);
                bytes += arguments[static_cast<size_t>(i + start) % arguments.size()];
                bytes += '\0';
            }
            write(dir / ("report-" + std::to_string(seed++)), bytes);
        }
    }
}

void pattern_seeds(const fs::path &dir)
{
    const std::vector<std::vector<Bytes>> lists = {
        {"0"},
        {"1", "!0"},
        {"SLOT=007", "slot=1"},
        {"192.0.2.1"},
        {"2001:db8::1", "IP=::ffff:192.0.2.7"},
        {"IP=10.1", "0x1f", "00"},
        {"pki@example.org", "EMAIL=PKI@EXAMPLE.ORG"},
        {"DNS=ca.example.org", "URI=http://ca.example.org/crl"},
        {"ISSUER=issuing", "Example", "SUBJECT=ca"},
        {"SERIAL=1a:2b:3c:4d", "SERIAL=-05", "serial=00C0FFEE"},
        {"HASH=0badf00d", "HASH=xyz"},
        {"EXPIRED=yes", "!SUPERSEDED=no", "DELTA=YES"},
        {"EXPIRED=maybe"},
        {"CN=Example Issuing CA", "O=example org", "2.5.4.3=Example Issuing CA"},
        {"commonName=x", "emailAddress=pki@example.org", "c=US"},
        {"NOSUCHKEY=1", "=value", "CN="},
        {"ISSUER=", "!", ""},
        {"a=b=c", "12=3", "!!0"},
        {"1.2.3.4.5", "255.255.255.255", "fe80::1%eth0"},
        {"0", "1", "2", "!3", "SLOT=2", "CN=x", "DELTA=no"},
        {"VERIFIED=yes", "!VERIFIED=unknown", "verified=NO", "VERIFIED=maybe"},
        {"DUE=36h", "DUE=7D", "due=0s", "!DUE=90m"},
        {"DUE=", "DUE=h", "DUE=12", "DUE=99999999999999999999d"},
        {"IDP=crl", "IDP=", "AKI=0a:1b:2c", "aki=0A1B2C"},
        {"AKI=0a:1", "AKI=:", "AKI=zz", "AKI="},
    };
    int seed = 0;
    for (const auto &list : lists) {
        // The NUL after every text, the last included, lets an empty pattern survive as an entry
        // of its own.
        Bytes bytes;
        for (const Bytes &text : list)
            bytes += text + '\0';
        write(dir / ("patterns-" + std::to_string(seed++)), bytes);
    }
}

// The first byte chooses what the rest is (fuzz/store_cache.cpp): whole
// cache files, the records after a good header, or changes of three bytes
// each to good caches.
void cache_seeds(const fs::path &dir)
{
    // Lengths are given explicitly because a plain C string would end at its first NUL.
    const std::vector<Bytes> seeds = {
        Bytes("\0", 1) + "certlib cache\n\1C",
        Bytes("\0", 1) + std::string(40, '\xff'),
        Bytes("\1", 1),
        Bytes("\1", 1) + Bytes("\x20\0\0\0", 4) + std::string(40, 'r'),
        Bytes("\1", 1) + Bytes("\xff\xff\xff\xff", 4) + std::string(12, '\0'),
        Bytes("\2", 1),
        Bytes("\2", 1) + Bytes("\x10\0\x40", 3),
        Bytes("\2", 1) + Bytes("\x02\x01\x00\x03\x00\x90", 6),
        Bytes("\2", 1) + Bytes("\x04\x00\x30\x05\x00\x30\x21\x00\x60", 9),
    };
    int n = 0;
    for (const Bytes &seed : seeds)
        write(dir / ("cache-" + std::to_string(n++)), seed);
}

// Times and integers (fuzz/values.cpp): a jump to a CRL's day and steps
// from it across midnight, DER times of both forms, and serials.
void value_seeds(const fs::path &dir)
{
    // After the leading choice byte come eight bytes, lowest first: 70 77 74 67 is 0x67747770, or
    // 1735686000 seconds. One step leads to 00:00:15 on 1 January 2025, a second to 01:00:30.
    const std::string day = "\0\x70\x77\x74\x67\0\0\0\0"s;  // 2024-12-31T23:00:00Z
    const std::string step = "\1\x1f\x0e\0\0\0\0\0\0"s;     // 3615 seconds on
    const std::vector<Bytes> seeds = {
        day + step + step + "\2\0\0\0\0\0\0\0\0"s + step,
        "241231230000Z20241231230001Z241231235959Z20250101000000Z",
        "000000000000Z19991231235959Z991231235960Z",
        "\x01\x1c\xd3\x05\xc1\x20\x7d\x19\x3e\x6a\x74\x7f\xcb\x45\xbb\x3f\x35"s,
        "\x00\x0a\x30\xbc\x95\x8f\xb4\x76\x06\x5e\x24\xe1\xc3\x8e\xf0\xe5\xd9"s,
    };
    int n = 0;
    for (const Bytes &seed : seeds)
        write(dir / ("values-" + std::to_string(n++)), seed);
}

} // namespace seeds
