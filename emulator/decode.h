// What a download delivered, shown field by field: the station configuration
// record and the filter rule records, read by the emulator's own reading of
// their byte layout.
#pragma once

#include "emulator/receiver.h"

#include <cstdio>

void decode_download(FILE* out, const download_files& files);
