// What the fuzz targets share: a sink for the output, a folder of their own
// for every file they touch, and a file holding the input, since the
// compilers read files by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

FILE* null_output();

// A fresh folder for this process in /dev/shm (else $TMPDIR, else /tmp),
// made at the first call and removed with everything in it when the process
// exits normally.
const std::string& fuzz_work_folder();

// Writes the input to a file in fuzz_work_folder() and returns its path.
const std::string& input_as_file(const uint8_t* data, size_t size);

// The words of each line of a compiler's input (LF, CR LF or a lone CR end
// a line), split at blanks and commas, up to the line's first NUL byte or
// comment character: what the targets' own models of the formats look at.
std::vector<std::vector<std::string>> words_of_lines(const std::string& text);
