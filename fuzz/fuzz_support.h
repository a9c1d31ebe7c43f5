// What the fuzz targets share: a sink for the output and a file holding the
// input, since the compilers read files by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

FILE* null_output();

// Writes the input to a per-process file and returns its path.
const std::string& input_as_file(const uint8_t* data, size_t size);
