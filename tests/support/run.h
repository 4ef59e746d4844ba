// A temporary store and a runner for the built revstore binary.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ts {

// A store under a fresh temporary directory, removed with the object.
class TempStore {
public:
    TempStore();                     // creates root, root/crls, root/certs
    ~TempStore();
    TempStore(const TempStore &) = delete;
    TempStore &operator=(const TempStore &) = delete;

    const std::filesystem::path &root() const { return root_; }
    std::filesystem::path crls() const { return root_ / "crls"; }
    std::filesystem::path certs() const { return root_ / "certs"; }

    void put_crl(const std::string &slot, const std::string &bytes) const;
    void put_cert(const std::string &file, const std::string &bytes) const;
    // The file names in crls/, sorted as numbers where they are numbers;
    // not the cache file that any run may leave (cache_file).
    std::vector<std::string> slots() const;
    std::string read_crl(const std::string &slot) const;

private:
    std::filesystem::path root_;
};

// The cache file that a run may leave in crls/ and certs/ whenever it
// reads them.
inline constexpr char cache_file[] = ".certlib-cache";

// The names of the entries of a directory, sorted.
std::vector<std::string> names_in(const std::filesystem::path &dir);

// Writes bytes to a new file in a fresh temporary directory that lives as
// long as the process; returns its path.
std::filesystem::path temp_file(const std::string &bytes,
                                const std::string &name = "input");

// The complete lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string &text);

// The columns that UTF-8 text takes on a terminal: one per character.
size_t columns_of(const std::string &text);

struct Result {
    std::string out;
    std::string err;
    int status = -1;                 // exit status; 128 + signal if killed
};

// Runs the built binary with the arguments, CERTLIB_DIR set to the store,
// LC_ALL=C and LANGUAGE unset (unless env says otherwise), and stdin_bytes
// on standard input.  env entries with an empty value are unset.
Result run(const TempStore &store, const std::vector<std::string> &args,
           const std::string &stdin_bytes = "",
           const std::map<std::string, std::string> &env = {});
// The same with CERTLIB_DIR pointing wherever dir says.
Result run_in(const std::string &dir, const std::vector<std::string> &args,
              const std::string &stdin_bytes = "",
              const std::map<std::string, std::string> &env = {});

// Runs a shell command line, for the redirections that a run needs; out is
// what it writes on its standard output, status its exit status (-1 when
// it did not exit).
Result shell(const std::string &command);

} // namespace ts
