// Function names from the symbol tables of an ELF file on disk, for the crash dump reader.
#pragma once
#include <cstdint>
#include <string>

// The function of the ELF file at path that holds the module offset (the address less the module's
// load address), demangled, with "+0x<distance>"; empty when the file or a symbol is not there.
std::string elf_function_at(const std::string& path, uint64_t module_offset);
