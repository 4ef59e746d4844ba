// The fuzz seeds that are bytes alone, made without keys or signatures,
// for fuzz_make_seeds (fuzz/make_seeds.cpp).
#pragma once

#include <filesystem>

#include "tests/support/material.h"

namespace seeds {

// Writes the file whole, making its directory; throws where it cannot.
void write(const std::filesystem::path &path, const ts::Bytes &bytes);

void iprintf_seeds(const std::filesystem::path &dir);
void pattern_seeds(const std::filesystem::path &dir);
void cache_seeds(const std::filesystem::path &dir);
void value_seeds(const std::filesystem::path &dir);

} // namespace seeds
