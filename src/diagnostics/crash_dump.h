// The crash dump "grim-opal-crash.dmp": our own format, written from the fault handler and read
// back by tools/crash_dump. Layout (little-endian, as the x86-64 process wrote it):
//   header   8 bytes "GRIMDUMP", u32 version (1), u32 0
//   sections u32 tag (four letters), u32 0, u64 payload size, payload; until the tag "END "
//   "INFO"   one crash_info record
//   "REGS"   u32 count, u32 0, then count x { char name[8], u64 value }
//   "FRMS"   u64 per frame: the faulting instruction, then the return addresses
//   "MAPS"   the process's memory map as text (the kernel's /proc/self/maps lines)
//   "STAK"   u64 address of the first byte, then the faulting thread's stack bytes from there upwards
// Readers skip sections they do not know. docs/crash-handling.md describes it for people.
#pragma once
#include "platform/platform.h"
#include <cstdint>
#include <string>
#include <vector>

enum { CRASH_DUMP_VERSION = 1, CRASH_DUMP_STACK_BYTES = 64 * 1024, CRASH_DUMP_FRAMES = 64 };

struct crash_info {
    uint32_t signal;
    int32_t code;             // the kernel's signal code
    uint32_t exception_code;  // the code of the crash line
    int32_t sent;             // 1 when a process sent the signal
    int32_t sender_pid;
    int32_t thread_id;
    int32_t access;           // 0 reading, 1 writing, 8 executing, -1 unknown
    int32_t stack_overflow;
    uint64_t address;         // faulting memory address
    uint64_t pc, sp;          // instruction and stack pointer
    uint64_t exe_base;        // where the executable was loaded
    double show_time;         // seconds of the show
    char activity[200];
    char build[64];
    char signal_name[16];
};
static_assert(sizeof(crash_info) == 352, "the record is part of the file format");

// Writes the dump of a fault to path from inside the fault handler (signal-safe); false when the file
// cannot be written or path is empty.
bool write_crash_dump(const char* path, const platform_fault* f, unsigned long code, double show_time);

struct crash_register {
    std::string name;
    uint64_t value;
};
struct crash_dump {
    crash_info info;
    bool has_info = false;
    std::vector<crash_register> registers;
    std::vector<uint64_t> frames;
    std::string maps;
    uint64_t stack_address = 0;
    std::vector<unsigned char> stack;
};
// Reads a dump file; 0 on success, otherwise a message in *error.
int read_crash_dump(const char* path, crash_dump* out, std::string* error);
