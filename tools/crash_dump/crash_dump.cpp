// crash_dump: turns "grim-opal-crash.dmp" into a readable report on standard output.
//   crash_dump [--stack] grim-opal-crash.dmp
// Frames are named by module and offset (as in the log), and by function where the module's file
// on this machine still has its symbol table. --stack adds a hex dump of the saved stack bytes.
#include "diagnostics/crash_dump.h"
#include "elf_symbols.h"
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One line of the process's memory map. The range is half-open, offset is the file position mapped
// at start, and path is empty for anonymous memory or a bracketed name such as [stack] for regions
// without a file.
struct mapping {
    uint64_t start, end, offset;
    std::string perms, path;
};

// Keeps the order of the text; lines that don't parse are dropped without a message.
std::vector<mapping> parse_maps(const std::string& text)
{
    std::vector<mapping> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        unsigned long long start, end, offset;
        char perms[8] = {};
        int used = 0;
        // The suppressed device and inode fields and %n don't count towards the result, so a full
        // match gives 4. %n stores where the inode ends, and the path is cut from there rather
        // than scanned, so a path with spaces stays whole.
        if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %*s %*s%n", &start, &end, perms, &offset, &used) < 4) continue;
        std::string path = line.substr(used);
        size_t first = path.find_first_not_of(' ');
        path = first == std::string::npos ? "" : path.substr(first);
        out.push_back({start, end, offset, perms, path});
    }
    return out;
}

std::string file_name(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "module+0xoffset  function" for an address, by the memory map of the crashed process.
std::string describe(const std::vector<mapping>& maps, uint64_t a, bool* in_code = nullptr)
{
    // Cleared first, so an address outside all the mappings reports false as well.
    if (in_code) *in_code = false;
    for (const mapping& m : maps) {
        if (a < m.start || a >= m.end) continue;
        // Executable memory without a path, such as generated code, doesn't count as code here,
        // while a bracketed executable region does.
        if (in_code) *in_code = m.perms.find('x') != std::string::npos && !m.path.empty();
        // No file stands behind these regions, so the absolute address is printed instead of an
        // offset.
        if (m.path.empty() || m.path[0] == '[') {
            char text[96];
            std::snprintf(text, sizeof text, "?+0x%llx %s", (unsigned long long)a, m.path.c_str());
            return text;
        }
        uint64_t base = m.start - m.offset;  // where the file's first byte would be
        // Segments of one file can lie further apart in memory than in the file, so start less
        // offset may miss the load address. With offset 0 mapped at 0x1000 and offset 0x3000 at
        // 0x5000, the first guess is 0x2000; the mapping at 0x1000 passes the test and replaces
        // it, and address 0x5010 becomes +0x4010. The bound keeps out mappings above m.start.
        for (const mapping& n : maps)
            if (n.path == m.path && n.offset == 0 && n.start < base + m.offset + 1) base = n.start;
        char text[64];
        std::snprintf(text, sizeof text, "+0x%llx", (unsigned long long)(a - base));
        std::string out = file_name(m.path) + text;
        // Needs the full path, since the file is opened on this machine; an empty answer leaves
        // just module and offset.
        std::string function = elf_function_at(m.path, a - base);
        if (!function.empty()) out += "  " + function;
        return out;
    }
    char text[48];
    std::snprintf(text, sizeof text, "?+0x%llx", (unsigned long long)a);
    return text;
}

// The codes are Windows NTSTATUS values, shown next to the signal number. An unlisted code gives
// "?", and the caller prints the number beside it.
const char* exception_name(uint32_t code)
{
    switch (code) {
    case 0xC0000005u: return "access violation";
    case 0xC00000FDu: return "stack overflow";
    case 0xC0000006u: return "in-page error";
    case 0x80000002u: return "misaligned data";
    case 0xC000001Du: return "illegal instruction";
    case 0xC0000096u: return "privileged instruction";
    case 0xC0000094u: return "integer divide by zero";
    case 0xC0000095u: return "integer overflow";
    case 0xC000008Eu: return "float divide by zero";
    case 0xC0000091u: return "float overflow";
    case 0xC0000093u: return "float underflow";
    case 0xC000008Fu: return "float inexact result";
    case 0xC0000090u: return "float invalid operation";
    case 0xC000008Cu: return "array bounds exceeded";
    case 0x80000003u: return "breakpoint";
    case 0x80000004u: return "single step";
    default: return "?";
    }
}

// Lists saved words whose value happens to fall in code. Besides return addresses these may be
// stale values or function pointers, so the list is a hint where the stack walk fails, not a call
// chain.
void print_stack_words(const crash_dump& d, const std::vector<mapping>& maps)
{
    std::printf("\nstack: %zu bytes from 0x%llx (sp 0x%llx); words that point into code:\n", d.stack.size(),
                (unsigned long long)d.stack_address, (unsigned long long)d.info.sp);
    int shown = 0;
    // Steps by whole 8-byte words from the start of the saved bytes, leaves out a shorter tail,
    // and stops after 48 printed lines; words that are skipped don't use up that limit.
    for (size_t i = 0; i + 8 <= d.stack.size() && shown < 48; i += 8) {
        uint64_t w;
        std::memcpy(&w, d.stack.data() + i, 8);
        bool code = false;
        std::string where = describe(maps, w, &code);
        if (!code) continue;
        // Both sides are made signed before subtracting, so a word below the stack pointer gets a
        // negative distance: a word at 0x1010 with sp 0x1018 prints as sp-8.
        long long from_sp = (long long)(d.stack_address + i) - (long long)d.info.sp;
        std::printf("  [sp%+6lld] 0x%016llx  %s\n", from_sp, (unsigned long long)w, where.c_str());
        shown++;
    }
    if (!shown) std::printf("  (none)\n");
}

void print_stack_bytes(const crash_dump& d)
{
    std::printf("\nstack bytes:\n");
    // The inner bound on the size lets the last row be shorter than 16 bytes.
    for (size_t i = 0; i < d.stack.size(); i += 16) {
        std::printf("  %016llx ", (unsigned long long)(d.stack_address + i));
        for (size_t j = i; j < i + 16 && j < d.stack.size(); j++) std::printf(" %02x", d.stack[j]);
        std::printf("\n");
    }
}

}  // namespace

// Exit status is 2 for a missing file name, 1 for a dump that can't be read and 0 after a report.
int main(int argc, char** argv)
{
    bool bytes = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; i++) {
        // Anything other than --stack is taken as the dump's path, and the last one given wins.
        if (std::strcmp(argv[i], "--stack") == 0) bytes = true;
        else path = argv[i];
    }
    if (!path) {
        std::fprintf(stderr, "usage: crash_dump [--stack] grim-opal-crash.dmp\n");
        return 2;
    }
    crash_dump d;
    std::string error;
    if (read_crash_dump(path, &d, &error) != 0) {
        std::fprintf(stderr, "crash_dump: %s: %s\n", path, error.c_str());
        return 1;
    }
    std::vector<mapping> maps = parse_maps(d.maps);
    const crash_info& c = d.info;
    std::printf("GRIM OPAL crash dump, build %s\n", c.build);
    std::printf("%s (signal %u, code %d): exception 0x%08X, %s\n", c.signal_name, c.signal, c.code, c.exception_code,
                exception_name(c.exception_code));
    // A signal sent by a process shows its sender instead of a fault address. Otherwise the
    // address appears for access violation and stack overflow alone, where access 1 means writing,
    // 8 executing and other values reading.
    if (c.sent) std::printf("  sent by process %d\n", c.sender_pid);
    else if (c.exception_code == 0xC0000005u || c.exception_code == 0xC00000FDu)
        std::printf("  %s address 0x%llx\n", c.access == 1 ? "writing" : c.access == 8 ? "executing" : "reading",
                    (unsigned long long)c.address);
    std::printf("during: %s, at %.1f s of the demo, thread %d\n", c.activity, c.show_time, c.thread_id);
    std::printf("at 0x%llx  %s\n", (unsigned long long)c.pc, describe(maps, c.pc).c_str());
    std::printf("exe loaded at 0x%llx\n", (unsigned long long)c.exe_base);
    // The reader can succeed and still leave text in error; it is printed as a note in the report.
    if (!error.empty()) std::printf("(%s)\n", error.c_str());

    std::printf("\nstack walk:\n");
    for (size_t i = 0; i < d.frames.size(); i++)
        std::printf("  #%-2zu 0x%016llx  %s\n", i, (unsigned long long)d.frames[i], describe(maps, d.frames[i]).c_str());
    if (d.frames.empty()) std::printf("  (none)\n");

    std::printf("\nregisters:\n");
    // Three registers to a row, with a line break after the last one too: seven registers give
    // rows of 3, 3 and 1.
    for (size_t i = 0; i < d.registers.size(); i++)
        std::printf("  %-7s 0x%016llx%s", d.registers[i].name.c_str(), (unsigned long long)d.registers[i].value,
                    i % 3 == 2 || i + 1 == d.registers.size() ? "\n" : "");

    print_stack_words(d, maps);
    if (bytes) print_stack_bytes(d);

    std::printf("\nmodules:\n");
    std::string last;
    // A file usually has several mappings. Taking those at offset 0 gives the address where its
    // first byte lies, and last drops a repeat that follows directly.
    for (const mapping& m : maps) {
        if (m.path.empty() || m.path[0] == '[' || m.path == last || m.offset != 0) continue;
        last = m.path;
        std::printf("  0x%016llx  %s\n", (unsigned long long)m.start, m.path.c_str());
    }
    return 0;
}
