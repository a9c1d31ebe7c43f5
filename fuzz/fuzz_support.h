// What the fuzz targets share: a sink for the output, a folder of their own
// for every file they touch, and a file holding the input, since the
// compilers read files by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

FILE* null_output();

// A fresh folder for this process in /dev/shm (else $TMPDIR, else /tmp),
// made at the first call and removed with everything in it when the process
// exits normally.
const std::string& fuzz_work_folder();

// Writes the input to a file in fuzz_work_folder() and returns its path.
const std::string& input_as_file(const uint8_t* data, size_t size);
