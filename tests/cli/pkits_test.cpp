// The NIST PKITS tests where revocation decides (sections 4.4, 4.5, 4.7.4,
// 4.7.5, 4.14 and 4.15), each as a store of its own: the trust anchor and
// its CRL, the certificates and CRLs of the test's path, then
// `--status -i EE` as text and as JSON, with the exit status.  The outcome
// is the one PKITS gives: valid is good, invalid because the certificate
// or a CA of its path is revoked is revoked, invalid for want of a usable
// CRL (or of a usable path, 4.5.8) is unknown.  The files are in
// tests/pkits/ (its README says where they come from); they are valid from
// 2010 to the end of 2030.  OpenSSL's verifier, over the same files, is held to
// every outcome but that of 4.14.30.
//
// known_wrong_today lists the tests where today's engine answers
// otherwise: each of them is checked to be still wrong and named on
// standard output, so that a fix fails the test until the entry goes.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/json_fields.h"
#include "tests/cli/openssl.h"
#include "tests/cli/pki.h"
#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

// Unscoped, so that the table rows can use the bare words. It is separate from pki::Answer, and
// the OpenSSL test maps one to the other.
enum Outcome { good, revoked, unknown };

// One row of the table, filled by position, so the order of the fields matters. The last three
// have defaults, and rows that expect good or unknown leave them out.
struct Pkits {
    // The number is more than a label: known_wrong_today is looked up by it, and the OpenSSL test
    // picks out its one exception by it. The name only appears in traces and printed lines.
    const char *number, *name;
    const char *ee;                    // file name in certs/, without .crt
    // The serial is compared as text, in lower-case hex without leading zeros and with a minus
    // sign if negative. Tests 4.4.14 and 4.4.15 depend on the sign: "ff" is 255, encoded in DER as
    // 00 FF, while "-1" is the single byte FF. Tests 4.4.16 to 4.4.18 use 20-byte serials that
    // differ only in the first or the last byte, so a comparison that looked at just part of the
    // number would give a wrong answer.
    const char *cn, *serial;           // the end entity as the report writes it
    // File names in certs/ without .crt. Each row names at least one, so the OpenSSL test can pass
    // its -untrusted file without asking whether it is empty.
    std::vector<const char *> certs;   // besides the trust anchor
    // File names in crls/ without .crl, stored in this order from slot 1 on. The list may be
    // empty, as in 4.4.1 and 4.14.26, where the anchor's CRL is then the only one in the store.
    std::vector<const char *> crls;    // besides the trust anchor's CRL
    Outcome outcome;
    // A row that expects revoked must give both: difference builds strings from them without a
    // null check in that case. In the other rows they stay null, which is compared with the JSON
    // text "null".
    const char *revocation_date = nullptr, *reason = nullptr;
    // Written as the text report ends, for example "Revoked subCA (serial e)". difference cuts it
    // at " (serial" to get the name for the JSON field, so that exact spacing is needed. Null
    // means the end entity itself is the revoked certificate.
    const char *revoked_ca = nullptr;  // CN (serial) of the CA revoked instead
};

// Both tests below run over this table, so a new row is asked of the program and of OpenSSL alike.
// Rows that share a CA differ by serial: 4.14.1 to 4.14.4 use the same certificate and CRL, and
// serials 1 to 4 give good, revoked, unknown and good. The end entity's own certificate belongs in
// ee and not in certs, since it is passed on the command line and is not put in the store.
const Pkits tests[] = {
    {"4.4.1", "Invalid Missing CRL Test1",
     "InvalidMissingCRLTest1EE", "Invalid Missing CRL EE Certificate Test1", "1",
     {"NoCRLCACert"},
     {}, unknown},
    {"4.4.2", "Invalid Revoked CA Test2",
     "InvalidRevokedCATest2EE", "Invalid Revoked CA Certificate Test2", "1",
     {"GoodCACert", "RevokedsubCACert"},
     {"GoodCACRL", "RevokedsubCACRL"},
     revoked, "2010-01-01T08:30:00Z", "KeyCompromise", "Revoked subCA (serial e)"},
    {"4.4.3", "Invalid Revoked EE Test3",
     "InvalidRevokedEETest3EE", "Invalid Revoked EE Certificate Test3", "f",
     {"GoodCACert"},
     {"GoodCACRL"}, revoked, "2010-01-01T08:30:01Z", "KeyCompromise"},
    {"4.4.4", "Invalid Bad CRL Signature Test4",
     "InvalidBadCRLSignatureTest4EE", "Invalid Bad CRL Signature EE Certificate Test4", "1",
     {"BadCRLSignatureCACert"},
     {"BadCRLSignatureCACRL"}, unknown},
    {"4.4.5", "Invalid Bad CRL Issuer Name Test5",
     "InvalidBadCRLIssuerNameTest5EE", "Invalid Bad CRL Issuer Name EE Certificate Test5", "1",
     {"BadCRLIssuerNameCACert"},
     {"BadCRLIssuerNameCACRL"}, unknown},
    {"4.4.6", "Invalid Wrong CRL Test6",
     "InvalidWrongCRLTest6EE", "Invalid Wrong CRL EE Certificate Test6", "1",
     {"WrongCRLCACert"},
     {"WrongCRLCACRL"}, unknown},
    {"4.4.7", "Valid Two CRLs Test7",
     "ValidTwoCRLsTest7EE", "Valid Two CRLs EE Certificate Test7", "1",
     {"TwoCRLsCACert"},
     {"TwoCRLsCAGoodCRL", "TwoCRLsCABadCRL"}, good},
    {"4.4.8", "Invalid Unknown CRL Entry Extension Test8",
     "InvalidUnknownCRLEntryExtensionTest8EE",
     "Invalid Unknown CRL Entry Extension EE Certificate Test8", "1",
     {"UnknownCRLEntryExtensionCACert"},
     {"UnknownCRLEntryExtensionCACRL"}, unknown},
    {"4.4.9", "Invalid Unknown CRL Extension Test9",
     "InvalidUnknownCRLExtensionTest9EE", "Invalid Unknown CRL Extension EE Certificate Test9", "1",
     {"UnknownCRLExtensionCACert"},
     {"UnknownCRLExtensionCACRL"}, unknown},
    {"4.4.10", "Invalid Unknown CRL Extension Test10",
     "InvalidUnknownCRLExtensionTest10EE",
     "Invalid Unknown CRL Extension EE Certificate Test10", "2",
     {"UnknownCRLExtensionCACert"},
     {"UnknownCRLExtensionCACRL"}, unknown},
    {"4.4.11", "Invalid Old CRL nextUpdate Test11",
     "InvalidOldCRLnextUpdateTest11EE", "Invalid Old CRL nextUpdate EE Certificate Test11", "1",
     {"OldCRLnextUpdateCACert"},
     {"OldCRLnextUpdateCACRL"}, unknown},
    {"4.4.12", "Invalid pre2000 CRL nextUpdate Test12",
     "Invalidpre2000CRLnextUpdateTest12EE",
     "Invalid pre2000 CRL nextUpdate EE Certificate Test12", "1",
     {"pre2000CRLnextUpdateCACert"},
     {"pre2000CRLnextUpdateCACRL"}, unknown},
    {"4.4.13", "Valid GeneralizedTime CRL nextUpdate Test13",
     "ValidGeneralizedTimeCRLnextUpdateTest13EE",
     "Valid GeneralizedTime CRL nextUpdate EE Certificate Test13", "1",
     {"GeneralizedTimeCRLnextUpdateCACert"},
     {"GeneralizedTimeCRLnextUpdateCACRL"}, good},
    {"4.4.14", "Valid Negative Serial Number Test14",
     "ValidNegativeSerialNumberTest14EE",
     "Valid Negative Serial Number EE Certificate Test14", "ff",
     {"NegativeSerialNumberCACert"},
     {"NegativeSerialNumberCACRL"}, good},
    {"4.4.15", "Invalid Negative Serial Number Test15",
     "InvalidNegativeSerialNumberTest15EE",
     "Invalid Negative Serial Number EE Certificate Test15", "-1",
     {"NegativeSerialNumberCACert"},
     {"NegativeSerialNumberCACRL"}, revoked, "2010-01-01T08:30:00Z", "KeyCompromise"},
    {"4.4.16", "Valid Long Serial Number Test16",
     "ValidLongSerialNumberTest16EE",
     "Valid Long Serial Number EE Certificate Test16", "7f0102030405060708090a0b0c0d0e0f10111212",
     {"LongSerialNumberCACert"},
     {"LongSerialNumberCACRL"}, good},
    {"4.4.17", "Valid Long Serial Number Test17",
     "ValidLongSerialNumberTest17EE",
     "Valid Long Serial Number EE Certificate Test17", "7e0102030405060708090a0b0c0d0e0f10111213",
     {"LongSerialNumberCACert"},
     {"LongSerialNumberCACRL"}, good},
    {"4.4.18", "Invalid Long Serial Number Test18",
     "InvalidLongSerialNumberTest18EE",
     "Invalid Long Serial Number EE Certificate Test18", "7f0102030405060708090a0b0c0d0e0f10111213",
     {"LongSerialNumberCACert"},
     {"LongSerialNumberCACRL"}, revoked, "2010-01-01T08:30:00Z", "KeyCompromise"},
    {"4.4.19", "Valid Separate Certificate and CRL Keys Test19",
     "ValidSeparateCertificateandCRLKeysTest19EE",
     "Valid Separate Certificate and CRL Keys EE Certificate Test19", "1",
     {"SeparateCertificateandCRLKeysCRLSigningCert",
      "SeparateCertificateandCRLKeysCertificateSigningCACert"},
     {"SeparateCertificateandCRLKeysCRL"}, good},
    {"4.4.20", "Invalid Separate Certificate and CRL Keys Test20",
     "InvalidSeparateCertificateandCRLKeysTest20EE",
     "Invalid Separate Certificate and CRL Keys EE Certificate Test20", "2",
     {"SeparateCertificateandCRLKeysCRLSigningCert",
      "SeparateCertificateandCRLKeysCertificateSigningCACert"},
     {"SeparateCertificateandCRLKeysCRL"}, revoked, "2010-01-01T08:30:00Z", "KeyCompromise"},
    {"4.4.21", "Invalid Separate Certificate and CRL Keys Test21",
     "InvalidSeparateCertificateandCRLKeysTest21EE",
     "Invalid Separate Certificate and CRL Keys EE Certificate Test21", "1",
     {"SeparateCertificateandCRLKeysCA2CRLSigningCert",
      "SeparateCertificateandCRLKeysCA2CertificateSigningCACert"},
     {"SeparateCertificateandCRLKeysCA2CRL"}, unknown},
    {"4.5.1", "Valid Basic Self-Issued Old With New Test1",
     "ValidBasicSelfIssuedOldWithNewTest1EE",
     "Valid Basic Self-Issued Old With New EE Certificate Test1", "2",
     {"BasicSelfIssuedNewKeyCACert", "BasicSelfIssuedNewKeyOldWithNewCACert"},
     {"BasicSelfIssuedNewKeyCACRL"}, good},
    {"4.5.2", "Invalid Basic Self-Issued Old With New Test2",
     "InvalidBasicSelfIssuedOldWithNewTest2EE",
     "Invalid Basic Self-Issued Old With New EE Certificate Test2", "3",
     {"BasicSelfIssuedNewKeyCACert", "BasicSelfIssuedNewKeyOldWithNewCACert"},
     {"BasicSelfIssuedNewKeyCACRL"}, revoked, "2010-01-01T08:30:00Z", "KeyCompromise"},
    {"4.5.3", "Valid Basic Self-Issued New With Old Test3",
     "ValidBasicSelfIssuedNewWithOldTest3EE",
     "Valid Basic Self-Issued New With Old EE Certificate Test3", "2",
     {"BasicSelfIssuedOldKeyCACert", "BasicSelfIssuedOldKeyNewWithOldCACert"},
     {"BasicSelfIssuedOldKeyCACRL", "BasicSelfIssuedOldKeySelfIssuedCertCRL"}, good},
    {"4.5.4", "Valid Basic Self-Issued New With Old Test4",
     "ValidBasicSelfIssuedNewWithOldTest4EE",
     "Valid Basic Self-Issued New With Old EE Certificate Test4", "3",
     {"BasicSelfIssuedOldKeyCACert", "BasicSelfIssuedOldKeyNewWithOldCACert"},
     {"BasicSelfIssuedOldKeyCACRL", "BasicSelfIssuedOldKeySelfIssuedCertCRL"}, good},
    {"4.5.5", "Invalid Basic Self-Issued New With Old Test5",
     "InvalidBasicSelfIssuedNewWithOldTest5EE",
     "Invalid Basic Self-Issued New With Old EE Certificate Test5", "4",
     {"BasicSelfIssuedOldKeyCACert", "BasicSelfIssuedOldKeyNewWithOldCACert"},
     {"BasicSelfIssuedOldKeyCACRL", "BasicSelfIssuedOldKeySelfIssuedCertCRL"},
     revoked, "2010-01-01T08:30:00Z", "KeyCompromise"},
    {"4.5.6", "Valid Basic Self-Issued CRL Signing Key Test6",
     "ValidBasicSelfIssuedCRLSigningKeyTest6EE",
     "Valid Basic Self-Issued CRL Signing Key EE Certificate Test6", "2",
     {"BasicSelfIssuedCRLSigningKeyCACert", "BasicSelfIssuedCRLSigningKeyCRLCert"},
     {"BasicSelfIssuedCRLSigningKeyCACRL", "BasicSelfIssuedCRLSigningKeyCRLCertCRL"}, good},
    {"4.5.7", "Invalid Basic Self-Issued CRL Signing Key Test7",
     "InvalidBasicSelfIssuedCRLSigningKeyTest7EE",
     "Invalid Basic Self-Issued CRL Signing Key EE Certificate Test7", "3",
     {"BasicSelfIssuedCRLSigningKeyCACert", "BasicSelfIssuedCRLSigningKeyCRLCert"},
     {"BasicSelfIssuedCRLSigningKeyCACRL", "BasicSelfIssuedCRLSigningKeyCRLCertCRL"},
     revoked, "2010-01-01T08:30:00Z", "KeyCompromise"},
    {"4.5.8", "Invalid Basic Self-Issued CRL Signing Key Test8",
     "InvalidBasicSelfIssuedCRLSigningKeyTest8EE",
     "Invalid Basic Self-Issued CRL Signing Key EE Certificate Test8", "4",
     {"BasicSelfIssuedCRLSigningKeyCACert", "BasicSelfIssuedCRLSigningKeyCRLCert"},
     {"BasicSelfIssuedCRLSigningKeyCACRL", "BasicSelfIssuedCRLSigningKeyCRLCertCRL"}, unknown},
    {"4.7.4", "Invalid keyUsage Critical cRLSign False Test4",
     "InvalidkeyUsageCriticalcRLSignFalseTest4EE",
     "Invalid keyUsage Critical cRLSign False EE Certificate Test4", "1",
     {"keyUsageCriticalcRLSignFalseCACert"},
     {"keyUsageCriticalcRLSignFalseCACRL"}, unknown},
    {"4.7.5", "Invalid keyUsage Not Critical cRLSign False Test5",
     "InvalidkeyUsageNotCriticalcRLSignFalseTest5EE",
     "Invalid keyUsage Not Critical cRLSign False EE Certificate Test5", "1",
     {"keyUsageNotCriticalcRLSignFalseCACert"},
     {"keyUsageNotCriticalcRLSignFalseCACRL"}, unknown},
    {"4.14.1", "Valid distributionPoint Test1",
     "ValiddistributionPointTest1EE", "Valid distributionPoint EE Certificate Test1", "1",
     {"distributionPoint1CACert"},
     {"distributionPoint1CACRL"}, good},
    {"4.14.2", "Invalid distributionPoint Test2",
     "InvaliddistributionPointTest2EE", "Invalid distributionPoint EE Certificate Test2", "2",
     {"distributionPoint1CACert"},
     {"distributionPoint1CACRL"}, revoked, "2010-01-01T08:30:00Z", "KeyCompromise"},
    {"4.14.3", "Invalid distributionPoint Test3",
     "InvaliddistributionPointTest3EE", "Invalid distributionPoint EE Certificate Test3", "3",
     {"distributionPoint1CACert"},
     {"distributionPoint1CACRL"}, unknown},
    {"4.14.4", "Valid distributionPoint Test4",
     "ValiddistributionPointTest4EE", "Valid distributionPoint EE Certificate Test4", "4",
     {"distributionPoint1CACert"},
     {"distributionPoint1CACRL"}, good},
    {"4.14.5", "Valid distributionPoint Test5",
     "ValiddistributionPointTest5EE", "Valid distributionPoint EE Certificate Test5", "1",
     {"distributionPoint2CACert"},
     {"distributionPoint2CACRL"}, good},
    {"4.14.6", "Invalid distributionPoint Test6",
     "InvaliddistributionPointTest6EE", "Invalid distributionPoint EE Certificate Test6", "2",
     {"distributionPoint2CACert"},
     {"distributionPoint2CACRL"}, revoked, "2010-01-01T08:30:00Z", "KeyCompromise"},
    {"4.14.7", "Valid distributionPoint Test7",
     "ValiddistributionPointTest7EE", "Valid distributionPoint EE Certificate Test7", "3",
     {"distributionPoint2CACert"},
     {"distributionPoint2CACRL"}, good},
    {"4.14.8", "Invalid distributionPoint Test8",
     "InvaliddistributionPointTest8EE", "Invalid distributionPoint EE Certificate Test8", "4",
     {"distributionPoint2CACert"},
     {"distributionPoint2CACRL"}, unknown},
    {"4.14.9", "Invalid distributionPoint Test9",
     "InvaliddistributionPointTest9EE", "Invalid distributionPoint EE Certificate Test9", "5",
     {"distributionPoint2CACert"},
     {"distributionPoint2CACRL"}, unknown},
    {"4.14.10", "Valid No issuingDistributionPoint Test10",
     "ValidNoissuingDistributionPointTest10EE",
     "Valid No issuingDistributionPoint EE Certificate Test10", "1",
     {"NoissuingDistributionPointCACert"},
     {"NoissuingDistributionPointCACRL"}, good},
    {"4.14.11", "Invalid onlyContainsUserCerts CRL Test11",
     "InvalidonlyContainsUserCertsTest11EE",
     "Invalid onlyContainsUserCerts EE Certificate Test11", "1",
     {"onlyContainsUserCertsCACert"},
     {"onlyContainsUserCertsCACRL"}, unknown},
    {"4.14.12", "Invalid onlyContainsCACerts CRL Test12",
     "InvalidonlyContainsCACertsTest12EE", "Invalid onlyContainsCACerts EE Certificate Test12", "1",
     {"onlyContainsCACertsCACert"},
     {"onlyContainsCACertsCACRL"}, unknown},
    {"4.14.13", "Valid onlyContainsCACerts CRL Test13",
     "ValidonlyContainsCACertsTest13EE", "Valid onlyContainsCACerts EE Certificate Test13", "2",
     {"onlyContainsCACertsCACert"},
     {"onlyContainsCACertsCACRL"}, good},
    {"4.14.14", "Invalid onlyContainsAttributeCerts Test14",
     "InvalidonlyContainsAttributeCertsTest14EE",
     "Invalid onlyContainsAttirubteCerts EE Certificate Test14", "1",
     {"onlyContainsAttributeCertsCACert"},
     {"onlyContainsAttributeCertsCACRL"}, unknown},
    {"4.14.15", "Invalid onlySomeReasons Test15",
     "InvalidonlySomeReasonsTest15EE", "Invalid onlySomeReasons EE Certificate Test15", "1",
     {"onlySomeReasonsCA1Cert"},
     {"onlySomeReasonsCA1compromiseCRL", "onlySomeReasonsCA1otherreasonsCRL"},
     revoked, "2010-01-01T08:30:00Z", "KeyCompromise"},
    {"4.14.16", "Invalid onlySomeReasons Test16",
     "InvalidonlySomeReasonsTest16EE", "Invalid onlySomeReasons EE Certificate Test16", "2",
     {"onlySomeReasonsCA1Cert"},
     {"onlySomeReasonsCA1compromiseCRL", "onlySomeReasonsCA1otherreasonsCRL"},
     revoked, "2010-01-01T08:30:00Z", "CertificateHold"},
    {"4.14.17", "Invalid onlySomeReasons Test17",
     "InvalidonlySomeReasonsTest17EE", "Invalid onlySomeReasons EE Certificate Test17", "1",
     {"onlySomeReasonsCA2Cert"},
     {"onlySomeReasonsCA2CRL1", "onlySomeReasonsCA2CRL2"}, unknown},
    {"4.14.18", "Valid onlySomeReasons Test18",
     "ValidonlySomeReasonsTest18EE", "Valid onlySomeReasons EE Certificate Test18", "1",
     {"onlySomeReasonsCA3Cert"},
     {"onlySomeReasonsCA3compromiseCRL", "onlySomeReasonsCA3otherreasonsCRL"}, good},
    {"4.14.19", "Valid onlySomeReasons Test19",
     "ValidonlySomeReasonsTest19EE", "Valid onlySomeReasons EE Certificate Test19", "1",
     {"onlySomeReasonsCA4Cert"},
     {"onlySomeReasonsCA4compromiseCRL", "onlySomeReasonsCA4otherreasonsCRL"}, good},
    {"4.14.20", "Invalid onlySomeReasons Test20",
     "InvalidonlySomeReasonsTest20EE", "Invalid onlySomeReasons EE Certificate Test20", "2",
     {"onlySomeReasonsCA4Cert"},
     {"onlySomeReasonsCA4compromiseCRL", "onlySomeReasonsCA4otherreasonsCRL"},
     revoked, "2010-01-01T08:30:00Z", "KeyCompromise"},
    {"4.14.21", "Invalid onlySomeReasons Test21",
     "InvalidonlySomeReasonsTest21EE", "Invalid onlySomeReasons EE Certificate Test21", "3",
     {"onlySomeReasonsCA4Cert"},
     {"onlySomeReasonsCA4compromiseCRL", "onlySomeReasonsCA4otherreasonsCRL"},
     revoked, "2010-01-01T08:30:00Z", "AffiliationChanged"},
    {"4.14.22", "Valid IDP with indirectCRL Test22",
     "ValidIDPwithindirectCRLTest22EE", "Valid IDP with indirectCRL EE Certificate Test22", "1",
     {"indirectCRLCA1Cert"},
     {"indirectCRLCA1CRL"}, good},
    {"4.14.23", "Invalid IDP with indirectCRL Test23",
     "InvalidIDPwithindirectCRLTest23EE", "Invalid IDP with indirectCRL EE Certificate Test23", "2",
     {"indirectCRLCA1Cert"},
     {"indirectCRLCA1CRL"}, revoked, "2010-01-01T08:30:00Z", "KeyCompromise"},
    {"4.14.24", "Valid IDP with indirectCRL Test24",
     "ValidIDPwithindirectCRLTest24EE", "Valid IDP with indirectCRL EE Certificate Test24", "1",
     {"indirectCRLCA1Cert", "indirectCRLCA2Cert"},
     {"indirectCRLCA1CRL"}, good},
    {"4.14.25", "Valid IDP with indirectCRL Test25",
     "ValidIDPwithindirectCRLTest25EE", "Valid IDP with indirectCRL EE Certificate Test25", "2",
     {"indirectCRLCA1Cert", "indirectCRLCA2Cert"},
     {"indirectCRLCA1CRL"}, good},
    {"4.14.26", "Invalid IDP with indirectCRL Test26",
     "InvalidIDPwithindirectCRLTest26EE", "Invalid IDP with indirectCRL EE Certificate Test26", "3",
     {"indirectCRLCA2Cert"},
     {}, unknown},
    {"4.14.27", "Invalid cRLIssuer Test27",
     "InvalidcRLIssuerTest27EE", "Invalid cRLIssuer EE Certificate Test27", "4",
     {"GoodCACert", "indirectCRLCA2Cert"},
     {"GoodCACRL"}, unknown},
    {"4.14.28", "Valid cRLIssuer Test28",
     "ValidcRLIssuerTest28EE", "Valid cRLIssuer EE Certificate Test28", "2",
     {"indirectCRLCA3Cert", "indirectCRLCA3cRLIssuerCert"},
     {"indirectCRLCA3CRL", "indirectCRLCA3cRLIssuerCRL"}, good},
    {"4.14.29", "Valid cRLIssuer Test29",
     "ValidcRLIssuerTest29EE", "Valid cRLIssuer EE Certificate Test29", "3",
     {"indirectCRLCA3Cert", "indirectCRLCA3cRLIssuerCert"},
     {"indirectCRLCA3CRL", "indirectCRLCA3cRLIssuerCRL"}, good},
    {"4.14.30", "Valid cRLIssuer Test30",
     "ValidcRLIssuerTest30EE", "Valid cRLIssuer EE Certificate Test30", "2",
     {"indirectCRLCA4Cert", "indirectCRLCA4cRLIssuerCert"},
     {"indirectCRLCA4cRLIssuerCRL"}, good},
    {"4.14.31", "Invalid cRLIssuer Test31",
     "InvalidcRLIssuerTest31EE", "Invalid cRLIssuer EE Certificate Test31", "2",
     {"indirectCRLCA5Cert", "indirectCRLCA6Cert"},
     {"indirectCRLCA5CRL"}, revoked, "2010-01-01T08:30:00Z", "KeyCompromise"},
    {"4.14.32", "Invalid cRLIssuer Test32",
     "InvalidcRLIssuerTest32EE", "Invalid cRLIssuer EE Certificate Test32", "9",
     {"indirectCRLCA5Cert", "indirectCRLCA6Cert"},
     {"indirectCRLCA5CRL"}, revoked, "2010-01-01T08:30:00Z", "KeyCompromise"},
    {"4.14.33", "Valid cRLIssuer Test33",
     "ValidcRLIssuerTest33EE", "Valid cRLIssuer EE Certificate Test33", "7",
     {"indirectCRLCA5Cert", "indirectCRLCA6Cert"},
     {"indirectCRLCA5CRL"}, good},
    {"4.14.34", "Invalid cRLIssuer Test34",
     "InvalidcRLIssuerTest34EE", "Invalid cRLIssuer EE Certificate Test34", "b",
     {"indirectCRLCA5Cert"},
     {"indirectCRLCA5CRL"}, revoked, "2010-01-01T08:30:00Z", "KeyCompromise"},
    {"4.14.35", "Invalid cRLIssuer Test35",
     "InvalidcRLIssuerTest35EE", "Invalid cRLIssuer EE Certificate Test35", "c",
     {"indirectCRLCA5Cert", "indirectCRLCA6Cert"},
     {"indirectCRLCA5CRL"}, unknown},
    {"4.15.1", "Invalid deltaCRLIndicator No Base Test1",
     "InvaliddeltaCRLIndicatorNoBaseTest1EE",
     "Invalid deltaCRLIndicator No Base EE Certificate Test1", "1",
     {"deltaCRLIndicatorNoBaseCACert"},
     {"deltaCRLIndicatorNoBaseCACRL"}, unknown},
    {"4.15.2", "Valid delta-CRL Test2",
     "ValiddeltaCRLTest2EE", "Valid deltaCRL EE Certificate Test2", "1",
     {"deltaCRLCA1Cert"},
     {"deltaCRLCA1CRL", "deltaCRLCA1deltaCRL"}, good},
    {"4.15.3", "Invalid delta-CRL Test3",
     "InvaliddeltaCRLTest3EE", "Invalid deltaCRL EE Certificate Test3", "2",
     {"deltaCRLCA1Cert"},
     {"deltaCRLCA1CRL", "deltaCRLCA1deltaCRL"}, revoked, "2010-01-01T08:30:00Z", "KeyCompromise"},
    {"4.15.4", "Invalid delta-CRL Test4",
     "InvaliddeltaCRLTest4EE", "Invalid deltaCRL EE Certificate Test4", "3",
     {"deltaCRLCA1Cert"},
     {"deltaCRLCA1CRL", "deltaCRLCA1deltaCRL"}, revoked, "2010-06-01T08:30:00Z", "KeyCompromise"},
    {"4.15.5", "Valid delta-CRL Test5",
     "ValiddeltaCRLTest5EE", "Valid deltaCRL EE Certificate Test5", "4",
     {"deltaCRLCA1Cert"},
     {"deltaCRLCA1CRL", "deltaCRLCA1deltaCRL"}, good},
    {"4.15.6", "Invalid delta-CRL Test6",
     "InvaliddeltaCRLTest6EE", "Invalid deltaCRL EE Certificate Test6", "5",
     {"deltaCRLCA1Cert"},
     {"deltaCRLCA1CRL", "deltaCRLCA1deltaCRL"}, revoked, "2010-01-01T08:30:00Z", "KeyCompromise"},
    {"4.15.7", "Valid delta-CRL Test7",
     "ValiddeltaCRLTest7EE", "Valid deltaCRL EE Certificate Test7", "6",
     {"deltaCRLCA1Cert"},
     {"deltaCRLCA1CRL", "deltaCRLCA1deltaCRL"}, good},
    {"4.15.8", "Valid delta-CRL Test8",
     "ValiddeltaCRLTest8EE", "Valid deltaCRL EE Certificate Test8", "1",
     {"deltaCRLCA2Cert"},
     {"deltaCRLCA2CRL", "deltaCRLCA2deltaCRL"}, good},
    {"4.15.9", "Invalid delta-CRL Test9",
     "InvaliddeltaCRLTest9EE", "Invalid deltaCRL EE Certificate Test9", "2",
     {"deltaCRLCA2Cert"},
     {"deltaCRLCA2CRL", "deltaCRLCA2deltaCRL"}, revoked, "2010-01-01T08:30:00Z", "KeyCompromise"},
    {"4.15.10", "Invalid delta-CRL Test10",
     "InvaliddeltaCRLTest10EE", "Invalid deltaCRL EE Certificate Test10", "1",
     {"deltaCRLCA3Cert"},
     {"deltaCRLCA3CRL", "deltaCRLCA3deltaCRL"}, unknown},
};

// The cases where today's engine does not answer as PKITS says, and what
// it answers instead.
const std::set<std::string> known_wrong_today = {
};

// An absolute path when the build defines the source directory as one, so the working directory
// does not matter. The closing slash is needed, because file names are simply appended.
const std::string pkits_dir = std::string(REVSTORE_SOURCE_DIR) + "/tests/pkits/";
// The part of the subject that the expected names share, in the order and spacing of the report.
// It ends in "CN=", so a common name can be appended as it is.
const std::string org = "C=US, O=Test Certificates 2011, CN=";

std::string read_file(const std::string &path)
{
    // Binary mode keeps the DER bytes unchanged on platforms that translate line ends.
    std::ifstream in(path, std::ios::binary);
    // A fatal assertion cannot be used in a function that returns a value. A missing file is
    // therefore recorded as a failure with its path, and the caller goes on with an empty string;
    // the wrong answers that follow are a consequence of it.
    EXPECT_TRUE(in) << path;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where the answers differ from the test's outcome, the first difference
// in words; empty where they agree.
std::string difference(const Pkits &t, const ts::Result &text, const ts::Result &json)
{
    // The exit status the program must give: 0 for good, 2 for revoked, 1 for unknown.
    // pki::answer_of reads the same statuses but takes everything else as unknown, whereas here
    // the number has to match exactly.
    const int status = t.outcome == good ? 0 : t.outcome == revoked ? 2 : 1;
    // The start of the one line expected on standard output. For 4.4.3 it is "C=US, O=Test
    // Certificates 2011, CN=Invalid Revoked EE Certificate Test3 (serial f): ".
    const std::string line = org + t.cn + " (serial " + t.serial + "): ";
    // A good answer is complete as it stands. "revoked " still gets its date and reason below, and
    // "unknown: " is followed by an explanation that the table does not hold.
    std::string answer = t.outcome == good      ? "good"
                         : t.outcome == revoked ? "revoked "
                                                : "unknown: ";
    // For 4.4.3 the answer becomes "revoked 2010-01-01T08:30:01Z KeyCompromise". For 4.4.2, where
    // a CA above the end entity is revoked, ": issuer " and the full name and serial of that CA
    // come after the reason.
    if (t.outcome == revoked) {
        answer += std::string(t.revocation_date) + " " + t.reason;
        if (t.revoked_ca)
            answer += ": issuer " + org + t.revoked_ca;
    }
    // The status comes first, since a wrong one usually means a wrong answer, and the text output
    // returned with it shows what was said instead. Both runs are held to the same number, so the
    // output format must not influence the exit status.
    if (text.status != status || json.status != status)
        return "exit status " + std::to_string(text.status) + ", JSON " +
               std::to_string(json.status) + ": " + text.out;
    // Even a right answer fails if either run writes to standard error: a warning is a difference
    // too.
    if (!text.err.empty() || !json.err.empty())
        return "standard error: " + text.err + json.err;
    // The wording after "unknown: " is left free, so rephrasing an explanation does not break the
    // test. Only its presence is checked.
    const bool open_end = t.outcome == unknown;
    // The order of the conditions matters: empty output already fails the prefix test, so back()
    // is never called on an empty string. The first newline must also be the last character, which
    // allows exactly one line. The extra 1 in the lengths is that newline: a good or revoked line
    // must end right after the answer, while an unknown line of that very length would lack its
    // explanation and is refused.
    if (text.out.rfind(line + answer, 0) != 0 || text.out.back() != '\n' ||
        text.out.find('\n') != text.out.size() - 1 ||
        (!open_end && text.out.size() != line.size() + answer.size() + 1) ||
        (open_end && text.out.size() == line.size() + answer.size() + 1))
        return "printed " + text.out;

    // Reached only when the text run agrees, so a difference reported from here on concerns the
    // JSON form alone.
    rapidjson::Document d = cli_test::parse(json.out);
    // Field values are compared as text, and "null" stands for a JSON null. A good answer names no
    // deciding certificate, so it keeps this value.
    std::string decided_by = "null";
    // The JSON field holds the subject without its serial. "Revoked subCA (serial e)" is cut to
    // "Revoked subCA" and put after org; without a revoked CA the end entity decides for itself.
    if (t.outcome == revoked)
        decided_by = t.revoked_ca ? org + std::string(t.revoked_ca).substr(
                                              0, std::string(t.revoked_ca).find(" (serial"))
                                  : org + t.cn;
    // Checked in this order, and the first field that differs is the one reported. Date and reason
    // must be null unless the outcome is revoked, so a good answer that still carries a revocation
    // date is caught here.
    const std::pair<const char *, std::string> fields[] = {
        {"subject", org + t.cn},
        {"serial", t.serial},
        {"status", t.outcome == good ? "good" : t.outcome == revoked ? "revoked" : "unknown"},
        {"reason", t.reason ? t.reason : "null"},
        {"revocation_date", t.revocation_date ? t.revocation_date : "null"},
        {"decided_by", decided_by},
    };
    // For an unknown outcome decided_by is not compared, because the table does not say which
    // certificate of the path lacked a usable CRL. The key is made a std::string for that test,
    // since comparing two char pointers would compare addresses.
    for (const auto &[key, value] : fields)
        if (t.outcome != unknown || std::string(key) != "decided_by")
            if (cli_test::field(d, key) != value)
                return std::string("JSON ") + key + " " + cli_test::field(d, key) + ": " + json.out;
    // An explanation has to be there exactly when the answer is unknown. Both sides are booleans:
    // for good, "why" is null and the outcome is not unknown, so they are equal and the check
    // passes; a null "why" with an unknown outcome makes them differ.
    if ((cli_test::field(d, "why") == "null") != (t.outcome != unknown))
        return "JSON why " + cli_test::field(d, "why");
    return "";
}

// The store of one test: the trust anchor, its CRL as slot 0, the test's
// certificates and CRLs.
void place(const ts::TempStore &store, const Pkits &t)
{
    // The anchor goes into the same directory as the other certificates and is not marked in any
    // way here.
    store.put_cert("TrustAnchorRootCertificate.crt",
                   read_file(pkits_dir + "certs/TrustAnchorRootCertificate.crt"));
    for (const char *c : t.certs)
        store.put_cert(std::string(c) + ".crt", read_file(pkits_dir + "certs/" + c + ".crt"));
    // Counts on across both calls below: the anchor's CRL takes slot 0 and the row's CRLs take 1,
    // 2 and so on. In 4.4.7 the good CRL is slot 1 and the bad one slot 2. The names must stay
    // distinct, because one slot name stands for one CRL.
    int slot = 0;
    store.put_crl(std::to_string(slot++), read_file(pkits_dir + "crls/TrustAnchorRootCRL.crl"));
    for (const char *c : t.crls)
        store.put_crl(std::to_string(slot++), read_file(pkits_dir + "crls/" + c + ".crl"));
}

TEST(Pkits, EachTestAnswersAsPkitsSays)
{
    // The PKITS certificates and CRLs expire at the end of 2030.
    ASSERT_LT(std::time(nullptr), ts::utc(2030, 12, 31, 8, 30))
        << "the PKITS files have expired: every answer would be unknown";
    // Counts only tests outside known_wrong_today, so the total printed at the end falls short of
    // the table by the listed tests as well as by the failed ones.
    int agree = 0;
    for (const Pkits &t : tests) {
        // Names the test in each failure of this round. The checks below do not stop the loop, so
        // one run shows every test that differs.
        SCOPED_TRACE(std::string(t.number) + " " + t.name);
        // A new store for each row: CRLs or certificates left from an earlier test could turn an
        // unknown into a good or revoked answer.
        ts::TempStore store;
        place(store, t);

        // Passed straight from the source tree, unlike the PEM leaf that pki::status writes into
        // the store's directory.
        const std::string ee = pkits_dir + "certs/" + t.ee + ".crt";
        // Both runs use the same store, the text form first. The JSON run therefore also shows
        // that asking once does not change the next answer.
        const ts::Result text = ts::run(store, {"--status", "-i", ee});
        const ts::Result json = ts::run(store, {"--json", "--status", "-i", ee});
        const std::string diff = difference(t, text, json);
        // With known_wrong_today empty, every row takes this branch. A listed test goes to the
        // other two, where a difference is expected and agreement is the failure.
        if (!known_wrong_today.count(t.number)) {
            EXPECT_EQ(diff, "");
            // Adds 1 for an empty difference and 0 otherwise.
            agree += diff.empty();
        } else if (diff.empty()) {
            ADD_FAILURE() << "answers as PKITS says now: take it off known_wrong_today";
        } else {
            // The format has no newline of its own and relies on the one that ends the program's
            // text output. Nothing is recorded as failed here, so a listed test shows up only
            // through this line.
            std::printf("PKITS %s %s, known wrong today: %s", t.number, t.name,
                        text.out.c_str());
        }
    }
    // Printed on every run, failed or not. The second number is the size of the table and grows
    // with it.
    std::printf("PKITS: %d of %zu tests answer as PKITS says\n", agree, std::size(tests));
}

// OpenSSL's verifier, over the same files, gives each test's outcome but
// that of 4.14.30, whose CRL issuer's certificate it cannot validate: the
// table holds what PKITS says, not what one verifier does.
TEST(Pkits, OpenSslAgreesButOnTheCrlIssuerOfTest30)
{
    // Stops the test with a failure and not a skip, so a build without openssl cannot quietly lose
    // this comparison.
    ASSERT_STRNE(REVSTORE_OPENSSL, "") << "openssl is missing: scripts/deps installs it";
    for (const Pkits &t : tests) {
        SCOPED_TRACE(std::string(t.number) + " " + t.name);
        ts::TempStore store;  // for its directory
        // The files on disk are DER, while OpenSSL is given a single file for each kind. Each
        // object is therefore wrapped as PEM, and the blocks are joined one after the other.
        std::string untrusted, crls;
        for (const char *c : t.certs)
            untrusted += ts::to_pem(read_file(pkits_dir + "certs/" + c + ".crt"), "CERTIFICATE");
        // An assignment, because the anchor's CRL always comes first; the row's CRLs are appended
        // to it. The file is therefore never empty, and -CRLfile can be passed for every row.
        crls = ts::to_pem(read_file(pkits_dir + "crls/TrustAnchorRootCRL.crl"), "X509 CRL");
        for (const char *c : t.crls)
            crls += ts::to_pem(read_file(pkits_dir + "crls/" + c + ".crl"), "X509 CRL");
        const std::filesystem::path dir = store.root();
        // Each stream is a temporary that is destroyed at the end of its statement, which flushes
        // and closes the file. A named stream still open at the call below could leave openssl
        // reading an incomplete file.
        std::ofstream(dir / "anchor.pem", std::ios::binary)
            << ts::to_pem(read_file(pkits_dir + "certs/TrustAnchorRootCertificate.crt"),
                          "CERTIFICATE");
        std::ofstream(dir / "untrusted.pem", std::ios::binary) << untrusted;
        std::ofstream(dir / "crls.pem", std::ios::binary) << crls;
        // The same three checking options as in pki::openssl, so both comparisons hold OpenSSL to
        // the same rules. The anchor is the only certificate given as trusted; the row's
        // certificates merely help to build the path.
        const auto [status, said] = cli_test::openssl(
            {"verify", "-CAfile", (dir / "anchor.pem").string(), "-untrusted",
             (dir / "untrusted.pem").string(), "-CRLfile", (dir / "crls.pem").string(),
             "-crl_check_all", "-extended_crl", "-use_deltas",
             pkits_dir + "certs/" + t.ee + ".crt"});
        const pki::Answer expected = t.outcome == good      ? pki::Answer::good
                                     : t.outcome == revoked ? pki::Answer::revoked
                                                            : pki::Answer::unknown;
        // The exit status alone would not do: OpenSSL can go on after an error, and a failure does
        // not tell revoked from unknown. The first error in the output settles it.
        const pki::Answer answer = pki::verify_answer(status, said);
        // The exception is checked as well, not skipped: should OpenSSL start to accept 4.14.30,
        // this fails and the exception can go. Answers are compared as words so that a failure is
        // readable, and one side is a std::string so that the contents are compared and not two
        // pointers. What openssl said is added to the message.
        if (std::string(t.number) == "4.14.30")
            EXPECT_EQ(pki::text_of(answer), std::string("unknown")) << said;
        else
            EXPECT_EQ(pki::text_of(answer), std::string(pki::text_of(expected))) << said;
    }
}

} // namespace
