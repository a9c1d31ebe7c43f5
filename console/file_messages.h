// The words of what the file side found: the operator-file opener, the line
// reader of the compilers, the angle parser, the baud lookup, the
// configuration and rules compilers and the HEX reader return values; these
// print them, one function per kind of value.
#pragma once

#include <cstdint>
#include <cstdio>

#include "angles/angles.h"
#include "common/operator_file.h"
#include "common/source_line.h"
#include "config/config.h"
#include "firmware/hex_image.h"
#include "rules/rules.h"
#include "serial/baud.h"

// `name` is the file's name as the operator gave it.
void print_open_failure(FILE* out, const char* name, const open_failure& failure);
void print_source_failure(FILE* out, const char* name, const source_failure& failure);
void print_angle_diagnostic(FILE* out, const angle_diagnostic& d);

// "get_baud: Error: invalid baud: 0" for no rate at all; nothing for a rate
// the table does not know (the caller says what it was looking for).
void print_baud_fault(FILE* out, baud_fault fault, int32_t rate);

// The diagnostic of a failed compile, or the count of a good one.
void print_conf_result(FILE* out, const char* name, const conf_result& result);
void print_rules_result(FILE* out, const char* name, const rules_result& result, const rules_state& rules);

// The diagnostic of a refused firmware file; nothing for ok.
void print_hex_diagnostic(FILE* out, const char* name, const hex_diagnostic& d);
