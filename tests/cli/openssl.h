// Running the openssl command beside revstore, as the oracle of what a
// verifier makes of the store's files.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run.h"

namespace cli_test {

// Runs openssl; its status and what it printed.  The arguments are paths
// of the test's own, without quotes in them.
inline std::pair<int, std::string> openssl(const std::vector<std::string> &args)
{
    std::filesystem::path out = ts::temp_file("", "openssl-out");
    std::string command = std::string("'") + REVSTORE_OPENSSL + "' ";
    for (const std::string &a : args)
        command += "'" + a + "' ";
    command += ">'" + out.string() + "' 2>&1";
    int status = std::system(command.c_str());
    std::ifstream printed(out, std::ios::binary);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            std::string(std::istreambuf_iterator<char>(printed), {})};
}

} // namespace cli_test
