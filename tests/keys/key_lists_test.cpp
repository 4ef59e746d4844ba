// The texts that repeat the pattern keys, held to the key table: the help
// (in English and German), the completion, the fuzz dictionary and seeds, the
// README and the manual page.  Each names every key, and every value of a
// key that takes a few words; the help, the completion, the dictionary, the
// README and the manual name nothing else but attribute types.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/store/key_table.h"
#include "platform/xtk.hpp"
#include "tests/support/regex.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using Table = std::vector<certlib::KeyForm>;
using Problems = std::vector<std::string>;

std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A key as a text names it, with the values it gives it ("EXPIRED=yes|no").
struct Mention {
    std::string key;
    std::set<std::string> values;
};

std::vector<Mention> mentions_in(const std::string &text)
{
    static const std::regex form("([A-Za-z][A-Za-z0-9]*)=([a-z0-9|]*)");
    std::vector<Mention> found;
    for (std::sregex_iterator m(text.begin(), text.end(), form), end; m != end; ++m) {
        if (m->position() > 0 && std::isalnum(static_cast<unsigned char>(text[m->position() - 1])))
            continue;
        Mention mention{(*m)[1], {}};
        std::istringstream values((*m)[2]);
        for (std::string value; std::getline(values, value, '|');)
            if (!value.empty())
                mention.values.insert(value);
        found.push_back(mention);
    }
    return found;
}

const certlib::KeyForm *row_of(const Table &table, const std::string &key)
{
    auto row = std::find_if(table.begin(), table.end(),
                            [&](const certlib::KeyForm &f) { return f.key == key; });
    return row == table.end() ? nullptr : &*row;
}

// The keys of the table that the list leaves out, and, where it gives
// keys their values, the values of each key's few that it leaves out.
Problems missing(const std::string &list, const Table &table,
                 const std::vector<Mention> &mentions, bool with_values = true)
{
    Problems problems;
    for (const certlib::KeyForm &form : table) {
        const std::string key(form.key);
        bool named = false;
        std::set<std::string> values;
        for (const Mention &m : mentions) {
            if (m.key == key) {
                named = true;
                values.insert(m.values.begin(), m.values.end());
            }
        }
        if (!named) {
            problems.push_back(list + " leaves out the key " + key + "=");
            continue;
        }
        if (with_values)
            for (std::string_view value : form.values)
                if (!values.count(std::string(value)))
                    problems.push_back(list + " leaves out " + key + "=" + std::string(value));
    }
    return problems;
}

// What the list names that the table does not have.
Problems strays(const std::string &list, const Table &table,
                const std::vector<Mention> &mentions)
{
    Problems problems;
    for (const Mention &m : mentions) {
        const certlib::KeyForm *form = row_of(table, m.key);
        if (!form) {
            if (!xtk_name_attribute_known(m.key.c_str()))
                problems.push_back(list + " names " + m.key +
                                   "=, which is neither a key of the table nor an attribute type");
            continue;
        }
        if (form->values.empty())
            continue;
        for (const std::string &value : m.values)
            if (std::find(form->values.begin(), form->values.end(), value) == form->values.end())
                problems.push_back(list + " names " + m.key + "=" + value + ", a value that " +
                                   m.key + "= does not take");
    }
    return problems;
}

Problems both(const std::string &list, const Table &table, const std::vector<Mention> &mentions,
              bool with_values = true)
{
    Problems problems = missing(list, table, mentions, with_values);
    Problems more = strays(list, table, mentions);
    problems.insert(problems.end(), more.begin(), more.end());
    return problems;
}

// The pattern rows of the help: indented, and not an option's.
Problems help_problems(const std::string &list, const Table &table, const std::string &help)
{
    std::string rows;
    for (const std::string &line : ts::lines_of(help))
        if (line.rfind("  ", 0) == 0 && line.find_first_not_of(' ') != std::string::npos &&
            line[line.find_first_not_of(' ')] != '-')
            rows += line + "\n";
    return both(list, table, mentions_in(rows));
}

// The table of the section "## Patterns".
Problems readme_problems(const Table &table, const std::string &readme)
{
    const std::string list = "README.md (## Patterns)";
    const size_t from = readme.find("\n## Patterns\n");
    if (from == std::string::npos)
        return {list + " is missing"};
    const size_t to = readme.find("\n## ", from + 1);
    std::string rows;
    for (const std::string &line : ts::lines_of(readme.substr(from, to - from)))
        if (line.rfind("|", 0) == 0)
            rows += line + "\n";
    return both(list, table, mentions_in(rows));
}

// The tags of the entries of the subsection "KEY=value forms".
Problems manual_problems(const Table &table, const std::string &page)
{
    const std::string list = "revstore.1 (KEY=value forms)";
    const std::vector<std::string> lines = ts::lines_of(page);
    auto line = std::find(lines.begin(), lines.end(), ".SS KEY=value forms");
    if (line == lines.end())
        return {list + " is missing"};
    std::string tags;
    for (++line; line != lines.end() && line->rfind(".SS", 0) != 0 && line->rfind(".SH", 0) != 0;
         ++line)
        if ((*line == ".TP" || *line == ".TQ") && line + 1 != lines.end())
            tags += line[1] + "\n";
    return both(list, table, mentions_in(tags));
}

// The words of _revstore_keys: a key that takes the user's value as KEY=,
// one that takes a few words as KEY=word for each of them.
Problems completion_problems(const Table &table, const std::string &script)
{
    const std::string list = "completion/revstore (_revstore_keys)";
    std::smatch m;
    if (!std::regex_search(script, m, std::regex("\n_revstore_keys='([^']*)'")))
        return {list + " is missing"};
    std::set<std::string> words, wanted;
    std::istringstream text(m[1]);
    for (std::string word; text >> word;)
        words.insert(word);
    Problems problems;
    for (const certlib::KeyForm &form : table) {
        const std::string key(form.key);
        std::vector<std::string> own;
        for (std::string_view value : form.values)
            own.push_back(key + "=" + std::string(value));
        if (own.empty())
            own.push_back(key + "=");
        wanted.insert(own.begin(), own.end());
        if (std::none_of(own.begin(), own.end(),
                         [&](const std::string &w) { return words.count(w) > 0; })) {
            problems.push_back(list + " leaves out the key " + key + "=");
            continue;
        }
        for (const std::string &word : own)
            if (!words.count(word))
                problems.push_back(list + " leaves out " + word);
    }
    for (const std::string &word : words)
        if (!wanted.count(word))
            problems.push_back(list + " offers " + word + ", which the key table does not make");
    return problems;
}

// "KEY=" for each key, each value of a key's few as a word of its own.
Problems dictionary_problems(const Table &table, const std::string &dictionary)
{
    const std::string list = "fuzz/patterns.dict";
    std::vector<Mention> mentions;
    std::set<std::string> words;
    for (const std::string &line : ts::lines_of(dictionary)) {
        if (line.size() < 2 || line.front() != '"' || line.back() != '"')
            continue;
        const std::string word = line.substr(1, line.size() - 2);
        words.insert(word);
        if (word.size() > 1 && word.back() == '=')
            mentions.push_back({word.substr(0, word.size() - 1), {}});
    }
    Problems problems = both(list, table, mentions, false);
    std::set<std::string> values;
    for (const certlib::KeyForm &form : table)
        values.insert(form.values.begin(), form.values.end());
    for (const std::string &value : values)
        if (!words.count(value))
            problems.push_back(list + " leaves out the value \"" + value + "\"");
    return problems;
}

// Some seed uses each key, in any case; the seeds are free to use any
// other text.
Problems seed_problems(const Table &table, const std::vector<std::string> &seeds)
{
    std::vector<Mention> mentions;
    for (const std::string &seed : seeds) {
        for (size_t from = 0; from < seed.size();) {
            size_t end = std::min(seed.find('\0', from), seed.size());
            std::string text = seed.substr(from, end - from);
            text.erase(0, text.find_first_not_of('!'));
            if (size_t eq = text.find('='); eq != std::string::npos && eq > 0) {
                std::string key = text.substr(0, eq);
                std::transform(key.begin(), key.end(), key.begin(),
                               [](unsigned char c) { return std::toupper(c); });
                mentions.push_back({key, {}});
            }
            from = end + 1;
        }
    }
    return missing("fuzz/corpus/patterns", table, mentions, false);
}

std::vector<std::string> pattern_seeds()
{
    std::vector<std::string> seeds;
    for (const auto &e : fs::directory_iterator(REVSTORE_SOURCE_DIR "/fuzz/corpus/patterns"))
        seeds.push_back(slurp(e.path()));
    return seeds;
}

std::string help_in(const std::string &locale)
{
    ts::TempStore store;
    return ts::run(store, {"--help"}, "", {{"LC_ALL", locale}}).out;
}

std::string joined(const Problems &problems)
{
    std::string text;
    for (const std::string &p : problems)
        text += p + "\n";
    return text;
}

TEST(KeyLists, EveryListNamesTheKeysOfTheTable)
{
    const Table table = certlib::key_forms();
    ASSERT_FALSE(table.empty());
    const fs::path top = REVSTORE_SOURCE_DIR;
    Problems problems;
    for (const char *locale : {"C", "de_DE.UTF-8"}) {
        Problems p = help_problems(std::string("revstore --help (LC_ALL=") + locale + ")", table,
                                   help_in(locale));
        problems.insert(problems.end(), p.begin(), p.end());
    }
    for (const Problems &p :
         {readme_problems(table, slurp(top / "README.md")),
          manual_problems(table, slurp(top / "revstore.1")),
          completion_problems(table, slurp(top / "completion/revstore")),
          dictionary_problems(table, slurp(top / "fuzz/patterns.dict")),
          seed_problems(table, pattern_seeds())})
        problems.insert(problems.end(), p.begin(), p.end());
    EXPECT_EQ(joined(problems), "");
}

// The checks themselves: a key that the table gains, one that it loses,
// and a value that it changes are each named in every list.
TEST(KeyLists, NameAKeyAddedRemovedOrChanged)
{
    const Table real = certlib::key_forms();
    const fs::path top = REVSTORE_SOURCE_DIR;
    const std::string help = help_in("C"), readme = slurp(top / "README.md"),
                      page = slurp(top / "revstore.1"),
                      script = slurp(top / "completion/revstore"),
                      dictionary = slurp(top / "fuzz/patterns.dict");
    const std::vector<std::string> seeds = pattern_seeds();

    Table added = real;
    added.push_back({"NEWKEY", {}});
    added.push_back({"NEWSTATE", {"on", "off"}});
    const Problems added_problems[] = {
        help_problems("help", added, help),    readme_problems(added, readme),
        manual_problems(added, page),          completion_problems(added, script),
        dictionary_problems(added, dictionary), seed_problems(added, seeds)};
    for (const Problems &p : added_problems) {
        const std::string text = joined(p);
        EXPECT_NE(text.find(" leaves out the key NEWKEY=\n"), std::string::npos) << text;
        EXPECT_NE(text.find(" leaves out the key NEWSTATE=\n"), std::string::npos) << text;
    }

    // Without AKI= and with VERIFIED= down to yes and no, the lists that
    // may name nothing else say so.
    Table changed;
    for (certlib::KeyForm form : real) {
        if (form.key == "AKI")
            continue;
        if (form.key == "VERIFIED")
            form.values = {"yes", "no"};
        changed.push_back(form);
    }
    const Problems changed_problems[] = {
        help_problems("help", changed, help), readme_problems(changed, readme),
        manual_problems(changed, page)};
    for (const Problems &p : changed_problems) {
        const std::string text = joined(p);
        EXPECT_NE(text.find(" names AKI=, which is neither a key of the table nor an attribute "
                            "type\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(" names VERIFIED=unknown, a value that VERIFIED= does not take\n"),
                  std::string::npos)
            << text;
    }
    const std::string completion = joined(completion_problems(changed, script));
    EXPECT_NE(completion.find(" offers AKI=, which the key table does not make\n"),
              std::string::npos)
        << completion;
    EXPECT_NE(completion.find(" offers VERIFIED=unknown, which"), std::string::npos) << completion;
    const std::string dict = joined(dictionary_problems(changed, dictionary));
    EXPECT_NE(dict.find(" names AKI=, which"), std::string::npos) << dict;
}

} // namespace
