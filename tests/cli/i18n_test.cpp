// The message catalogue under a German locale: diagnostics translated,
// report text and system error texts as they must be.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <locale.h>
#include <optional>

#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

// Runs revstore in a German environment and compares its messages with the expected translations.
// Usage, help, diagnostics, debug traces, --status answers and the store's warnings must come out
// in German, while listing lines and reports must equal those of a run without the German setting.
// The map below is handed to ts::run as the child's environment, after the standard input, which
// is why many calls pass an empty string before it. The fixture first makes sure that the locale
// exists, since without it the texts would come out untranslated.
const std::map<std::string, std::string> german = {{"LC_ALL", "de_DE.UTF-8"}};

// Rebuilds the command line as a label for failures: {"-e", "5"} gives "revstore -e 5".
std::string shown(const std::vector<std::string> &args)
{
    std::string out = "revstore";
    for (const auto &a : args)
        out += " " + a;
    return out;
}

class German : public ::testing::Test {
protected:
    void SetUp() override
    {
        // newlocale only tries to load the locale and leaves the one of the test process alone,
        // which setlocale would change for the tests that follow.
        locale_t l = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
        // FAIL in SetUp is fatal, so googletest skips the test body and reports one clear cause
        // instead of a list of wrong texts. It also returns from here, so freelocale is reached
        // only with a valid locale.
        if (!l)
            FAIL() << "the locale de_DE.UTF-8 is missing: scripts/deps generates it";
        freelocale(l);
    }
    ts::TempStore store;
};

TEST_F(German, UsageText)
{
    ts::Result r = ts::run(store, {"-h"}, "", german);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Aufruf:\n"
              "\trevstore [-v] -l [Muster]\n\t CRLs auflisten\n\n"
              "\trevstore -a\n"
              "\t CRL von der Standardeingabe in die Datenbank aufnehmen\n\n"
              "\trevstore -e [-f Ausgabeformat] Muster\n"
              "\t CRL aus der Datenbank über die Standardausgabe extrahieren.\n\n"
              "\trevstore -r Muster\n\t CRL aus der Datenbank entfernen.\n\n"
              "\trevstore -h\n\t Diese Hilfeseite\n\n");
}

TEST_F(German, Help)
{
    ts::Result r = ts::run(store, {"--help"}, "", german);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Aufruf: revstore [Option ...] [Muster ...]\n"
                          "Pflegt die CRL-Datenbank eines Zertifikatsspeichers.\n", 0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("  -r, --remove             die gewählten CRLs entfernen\n"),
              std::string::npos)
        << r.out;
    // The translations are longer, and wrapped as the English texts are.
    for (const std::string &line : ts::lines_of(r.out))
        EXPECT_LE(ts::columns_of(line), 80u) << line;
}

TEST_F(German, Diagnostics)
{
    store.put_crl("0", ts::make_crl_der({}));
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string err;
    } cases[] = {
        {{"-r"}, "", "revstore: Muster zum Entfernen fehlt\n"},
        {{"-e", "-f", "ber"}, "", "revstore: Muster zum Extrahieren fehlt\n"},
        {{"-e", "5"}, "", "Keine Übereinstimmung.\n"},
        {{"-r", "5"}, "", "revstore: keine CRL gefunden\n"},
        {{"-d", "-l", "5"}, "", "Kein passendes Zertifikat.\n"},
        {{"-e", "-f", "der", "0"}, "", "Ungültiges Format.\n"},
        {{"--refresh", "CN=x"}, "",
         "revstore: --refresh: die Muster wählen kein Zertifikat: \"CN=x\"\n"},
        {{"-a", "-i", "ftp://host/x.crl"}, "",
         "revstore: ftp://host/x.crl: das URL-Schema ftp wird nicht unterstützt; abgerufen "
         "werden nur http-, https-, ldap- und file-URLs\n"},
        {{"-d", "-a"}, "neither",
         "Kein BER-Format.\n"
         "Die Eingabe ist weder PEM- noch BER-kodiert; Fortfahren nicht möglich.\n"},
    };
    for (const auto &c : cases) {
        ts::Result r = ts::run(store, c.args, c.input, german);
        EXPECT_EQ(r.status, 1) << shown(c.args);
        EXPECT_EQ(r.err, c.err) << shown(c.args);
    }
    EXPECT_EQ(store.slots(), std::vector<std::string>{"0"});
}

// The answers of --status speak German; the names of reasons stay the
// report's.
TEST_F(German, StatusAnswers)
{
    // The store gets a CA certificate and a CRL of that CA which revokes serial 02. The leaves are
    // never stored; each is made in the loop and passed on standard input.
    ts::CertSpec ca;
    ca.subject = {{"CN", "CA"}};
    store.put_cert("ca.pem", ts::to_pem(ts::make_cert_der(ca), "CERTIFICATE"));
    ts::CrlSpec crl;
    crl.issuer = ca.subject;
    ts::Revoked revoked;
    revoked.serial_hex = "02";
    revoked.date = ts::utc(2026, 11, 3);
    revoked.reason = 1;
    crl.revoked = {revoked};
    store.put_crl("0", ts::make_crl_der(crl));
    // The three answers and their statuses: serial 01 of the CA is not on the CRL, so 0; serial 02
    // is on it, so 2; serial 03 comes from another issuer for which no CRL is stored, so the
    // answer is unknown and the status 1.
    struct Case {
        const char *serial;
        std::optional<ts::Name> issuer;
        std::string out;
        int status;
    } cases[] = {
        {"01", ca.subject, "CN=Leaf (Seriennummer 1): nicht gesperrt\n", 0},
        {"02", ca.subject,
         "CN=Leaf (Seriennummer 2): gesperrt 2026-11-03T00:00:00Z KeyCompromise\n", 2},
        {"03", ts::Name{{"CN", "Other CA"}},
         "CN=Leaf (Seriennummer 3): unbekannt: keine gespeicherte CRL deckt es ab\n", 1},
    };
    for (const Case &c : cases) {
        ts::CertSpec leaf;
        leaf.subject = {{"CN", "Leaf"}};
        leaf.issuer = c.issuer;
        leaf.serial_hex = c.serial;
        leaf.ca = false;
        // The "-" after -i names standard input, where the DER bytes of the leaf are waiting.
        ts::Result r = ts::run(store, {"--status", "-i", "-"}, ts::make_cert_der(leaf), german);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
    }
}

TEST_F(German, DebugTraceOfAdding)
{
    ts::Result r = ts::run(store, {"-d", "-a"},
                           ts::to_pem(ts::make_crl_der({}), "X509 CRL"), german);
    EXPECT_EQ(r.status, 0);
    // The first line is there because the input is tried as BER before PEM. With a single block no
    // line about the slot follows, unlike the bundle in the next test.
    EXPECT_EQ(r.err, "Kein BER-Format.\nDies ist eine CRL.\nPEM-Format erkannt.\n");
    EXPECT_EQ(store.slots(), std::vector<std::string>{"0"});
}

// What trust and bundles added: a refused CRL, the input limit, the slots
// of a bundle.
TEST_F(German, RefusalsAndTheTraceOfABundle)
{
    ts::CertSpec ca;
    ca.subject = {{"CN", "Example CA"}};
    store.put_cert("ca.pem", ts::make_cert_der(ca));
    ts::CrlSpec crl;
    crl.issuer = ca.subject;
    // A copy of the same CRL with the same issuer name but another key. The CA's certificate is in
    // the store, so its signature can be checked and is refused.
    ts::CrlSpec forged = crl;
    forged.signer = ts::key(ts::KeyType::ec, 1);
    const ts::Bytes genuine = ts::to_pem(ts::make_crl_der(crl), "X509 CRL");

    ts::Result r = ts::run(store, {"-a"}, ts::make_crl_der(forged), german);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "revstore: Kein Zertifikat des Ausstellers der CRL im Speicher bürgt für "
                     "ihre Signatur; nichts gespeichert.\n");
    // Sparse: refused by its size before any of it is read.
    const std::string huge = (store.root() / "huge.crl").string();
    std::ofstream(huge).close();
    // The size is 1073741825 bytes, one more than the limit. resize_file needs an existing file,
    // so the stream above creates an empty one first.
    std::filesystem::resize_file(huge, (std::uintmax_t{1} << 30) + 1);
    r = ts::run(store, {"-a", "-i", huge}, "", german);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "revstore: Eingabe größer als 1 GiB; abgelehnt.\n");
    // Both refusals must leave the store empty, and the slot numbers 0 and 1 expected below depend
    // on that.
    EXPECT_EQ(store.slots(), std::vector<std::string>{});

    // The same CRL twice counts as a bundle of two: duplicates are not merged, and each gets a
    // slot and a trace line.
    r = ts::run(store, {"-d", "-a"}, genuine + genuine, german);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Kein BER-Format.\nDies ist eine CRL.\nDies ist eine CRL.\n"
                     "PEM-Format erkannt.\nCRL in Platz 0 gespeichert.\n"
                     "CRL in Platz 1 gespeichert.\n");
}

// The store's own warnings come from the same catalogue.
TEST_F(German, StoreWarnings)
{
    store.put_crl("0", ts::make_crl_der({}));
    // Slot 1 holds plain text. It is skipped with a warning, while the good CRL in slot 0 keeps
    // the status at 0.
    store.put_crl("1", "no CRL");
    ts::Result r = ts::run(store, {"-l"}, "", german);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(": keine CRL, übersprungen\n"), std::string::npos) << r.err;
}

// The listing line and the report are the same whatever the locale, in
// words and in the form of times and numbers.
TEST_F(German, ListingAndReportStayUntranslated)
{
    // The fields are chosen so that the report has something a locale could alter: a number,
    // alternative names, the name of a reason and a date with a time.
    ts::CrlSpec spec;
    spec.crl_number_hex = "1f2e";
    spec.issuer_alt_names = "email:ca@example.org, IP:192.0.2.1";
    ts::Revoked entry;
    entry.serial_hex = "0a1b";
    entry.reason = 1;
    entry.invalidity = ts::utc(2026, 3, 4, 5, 6, 7);
    spec.revoked = {entry};
    store.put_crl("0", ts::make_crl_der(spec));

    for (const char *option : {"-l", "-vl"}) {
        ts::Result plain = ts::run(store, {option});
        ts::Result translated = ts::run(store, {option}, "", german);
        // These two checks give the comparison its meaning: two runs that both failed, or both
        // printed nothing, would also agree.
        ASSERT_EQ(plain.status, 0) << option << plain.err;
        EXPECT_NE(plain.out, "") << option;
        EXPECT_EQ(translated.status, 0) << option;
        EXPECT_EQ(translated.out, plain.out) << option;
        EXPECT_EQ(translated.err, "") << option;
    }
}

// perror keeps its argument and adds the system's text in the language of
// the locale.
TEST_F(German, SystemErrorsKeepTheirSystemPart)
{
    std::string missing = (store.root() / "missing.crl").string();
    ts::Result r = ts::run(store, {"-a", "-i", missing}, "", german);
    EXPECT_EQ(r.status, 1);
    // The German text after the path comes from the system's own catalogue, not from that of
    // revstore.
    EXPECT_EQ(r.err, missing + ": Datei oder Verzeichnis nicht gefunden\n");
    EXPECT_TRUE(store.slots().empty());
}

} // namespace
