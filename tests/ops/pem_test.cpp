// The PEM armour reader on a table of armour layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ops/pem.h"
#include "platform/xtk.hpp"
#include "tests/support/material.h"

namespace {

// Bytes that need several base64 lines and contain every byte value.
std::string payload()
{
    std::string p;
    // 7 and 256 have no common factor, so the first 256 steps give each byte value once, and the
    // last 44 repeat some. Byte 0 comes at i = 0 and again at i = 256, so the payload can only be
    // compared by length, not as a C string.
    for (int i = 0; i < 300; i++)
        p += static_cast<char>(i * 7 & 0xff);
    return p;
}

std::string replace_all(std::string s, const std::string &from, const std::string &to)
{
    // The search resumes after the inserted text. For "\n" to "\r\n" it would otherwise find the
    // line feed it has just put in, and never end.
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

// The base64 lines of a block, without its armour.
std::string body_of(const std::string &pem)
{
    // Expects the opening line to be the first line of the text. The line end before the closing
    // line stays in the body.
    size_t start = pem.find('\n') + 1;
    return pem.substr(start, pem.rfind("-----END") - start);
}

TEST(PemToBer, ArmourLayouts)
{
    const std::string data = payload();
    const std::string other = "another block";
    const std::string block = ts::to_pem(data, "X509 CRL");
    const std::string body = body_of(block);
    const std::string no_final_end = block.substr(0, block.size() - 1);

    // A row has one of three outcomes: decoded, with the input still the caller's; null with the
    // input released, where no body was found; or null with the input kept, where a body was found
    // but did not decode. A hyphen ahead of the block matters: "A title" above it changes nothing,
    // but "Issuing CA - March" makes the whole input fail.
    struct Case {
        const char *what;
        std::string input;
        std::optional<std::string> decoded; // nothing: null result
        bool input_released;                // for a null result
    } cases[] = {
        {"LF line ends", block, data, false},
        {"CR LF line ends", replace_all(block, "\n", "\r\n"), data, false},
        {"CR line ends", replace_all(block, "\n", "\r"), data, false},
        {"no line end after the closing line", no_final_end, data, false},
        {"any label", ts::to_pem(data, "SOMETHING ELSE"), data, false},
        {"no armour: the whole input", body, data, false},
        {"text around the block", "A title\n\n" + block + "trailing words\n", data, false},
        {"two blocks: the last one", ts::to_pem(other, "A") + block, data, false},
        {"two blocks, the text between ignored",
         block + "between\n" + ts::to_pem(other, "B"), other, false},
        {"dashes later on the armour line ignored", "-x-y-\n" + body + "-----END\n", data, false},
        {"dash anywhere on the opening line", "BEGIN -\n" + body + "-END\n", data, false},
        {"hyphen before the armour", "Issuing CA - March\n" + block, std::nullopt, true},
        {"hyphen before the armour, no line end at the close",
         "Issuing CA - March\n" + no_final_end, std::nullopt, true},
        {"dash inside the body", "-----BEGIN X-----\nAAAA-AAA\n" + body + "-----END X-----\n",
         std::nullopt, true},
        {"empty input", "", std::nullopt, true},
        {"empty body", "-----BEGIN X509 CRL-----\n-----END X509 CRL-----\n", std::nullopt, true},
        {"both armour texts on one line",
         "-----BEGIN X509 CRL----------END X509 CRL-----\n", std::nullopt, true},
        {"missing end line", block.substr(0, block.find("-----END")), std::nullopt, true},
        {"only an opening line, no line end: all of it decoded",
         body + "-----BEGIN X509 CRL-----", std::nullopt, false},
        {"body not base64", "-----BEGIN X-----\n@@@ not base64 @@@\n-----END X-----\n",
         std::nullopt, false},
        {"NUL in the body", "-----BEGIN X-----\nAAAA" + std::string(1, '\0') + "\n-----END X-----\n",
         std::nullopt, false},
        {"body only white space", "-----BEGIN X-----\n  \t \n-----END X-----\n", std::nullopt,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The buffer comes from the library's allocator because pem_to_ber may release it. The
        // extra byte holds a NUL that count leaves out, and keeps the request above zero for the
        // empty input.
        auto *buffer = static_cast<unsigned char *>(xtk_malloc(c.input.size() + 1));
        ASSERT_NE(buffer, nullptr);
        std::memcpy(buffer, c.input.data(), c.input.size());
        buffer[c.input.size()] = '\0';
        size_t count = c.input.size();

        // Asked first: the buffer may be gone afterwards.
        const bool has_body = pem_has_body(buffer, count);
        // pem_has_body tells beforehand who will own the buffer: true means that it stays the
        // caller's even if decoding fails, as for "body not base64"; false means that pem_to_ber
        // releases it, as for "empty body".
        EXPECT_EQ(has_body, !c.input_released);
        unsigned char *decoded = pem_to_ber(buffer, &count);
        if (c.decoded) {
            ASSERT_NE(decoded, nullptr);
            // count goes in as the input's size and comes out as the decoded length, here 300 for
            // the payload.
            EXPECT_EQ(std::string(reinterpret_cast<char *>(decoded), count), *c.decoded);
            // The input stays the caller's, untouched.
            EXPECT_EQ(std::memcmp(buffer, c.input.data(), c.input.size()), 0);
            xtk_free(decoded);
            xtk_free(buffer);
            continue;
        }
        EXPECT_EQ(decoded, nullptr);
        // A null result leaves count as it was given, whether or not the input was released.
        EXPECT_EQ(count, c.input.size());
        // A wrong guess here shows as a leak or a double free under the
        // sanitizers.
        if (!c.input_released)
            xtk_free(buffer);
    }
}

// The bodies of a bundle, each decoded on its own; the pairing of armour
// lines is the one pem_to_ber goes by.
TEST(PemBodies, EveryCompleteBlockInOrder)
{
    const std::string a = ts::to_pem("first", "A"), b = ts::to_pem("second", "B");
    // A body that fails to decode still takes its place in the list, while an empty or unclosed
    // one takes none. Text without armour yields no body here, though pem_to_ber decodes such
    // input whole: "Zmlyc3Q=" is "first" in base64.
    struct Case {
        const char *what;
        std::string input;
        std::vector<std::string> decoded;  // "" for a body that does not decode
    } cases[] = {
        {"one block", a, {"first"}},
        {"two blocks", a + b, {"first", "second"}},
        {"text around and between", "title\n" + a + "\nnotes\n" + b + "end\n", {"first", "second"}},
        {"a block that is no base64", a + "-----BEGIN X-----\n@@@\n-----END X-----\n" + b,
         {"first", "", "second"}},
        {"an empty body is no block", a + "-----BEGIN X-----\n-----END X-----\n", {"first"}},
        {"an unclosed last block is none", a + "-----BEGIN X-----\nAAAA\n", {"first"}},
        {"no armour", "Zmlyc3Q=\n", {}},
        {"empty", "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = reinterpret_cast<const unsigned char *>(c.input.data());
        std::vector<std::string> decoded;
        for (pem_body body : pem_bodies(bytes, c.input.size())) {
            size_t count = 0;
            // The body is resolved against the same bytes that were scanned, so the input must
            // outlive the loop. Each result is a separate allocation, copied and then freed before
            // the next.
            unsigned char *ber = pem_body_to_ber(bytes, body, &count);
            decoded.push_back(ber ? std::string(reinterpret_cast<char *>(ber), count) : "");
            xtk_free(ber);
        }
        EXPECT_EQ(decoded, c.decoded);
    }
}

// The count given bounds the scan; a NUL byte does not end it.
TEST(PemToBer, ScanCoversTheCountNotTheText)
{
    const std::string data = payload();
    std::string input = ts::to_pem(data, "X509 CRL");
    // The length 2 is needed: built from the bare literal, the string would end at the NUL and
    // nothing would be inserted.
    input.insert(0, std::string("\0\n", 2));
    // Unlike the table test, this one adds no NUL after the input, so count alone marks the end,
    // and a read past it would leave the allocation.
    auto *buffer = static_cast<unsigned char *>(xtk_malloc(input.size()));
    ASSERT_NE(buffer, nullptr);
    std::memcpy(buffer, input.data(), input.size());
    size_t count = input.size();
    unsigned char *decoded = pem_to_ber(buffer, &count);
    ASSERT_NE(decoded, nullptr);
    // A scan that took the buffer as text would stop at the first byte and find no block; the full
    // payload shows that it went on to the armour.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(decoded), count), data);
    xtk_free(decoded);
    xtk_free(buffer);
}

} // namespace
