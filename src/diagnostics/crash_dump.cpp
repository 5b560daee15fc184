// The crash dump file: writing it from the fault handler, reading it back for the dump tool.
#include "diagnostics/crash_dump.h"
#include "diagnostics/guard.h"
#include "diagnostics/log.h"
#include <cstdio>
#include <cstring>

// Opens the file without a closing zero byte. With the version and a zero word after it the file
// head is 16 bytes, which is where the reader starts on the sections.
static const char MAGIC[8] = {'G', 'R', 'I', 'M', 'D', 'U', 'M', 'P'};

// Stands before each section. The tag has no closing zero byte, and size counts the bytes after
// the head, so a reader can step over a section it does not know.
struct section_head {
    char tag[4];
    uint32_t zero;
    uint64_t size;
};
static_assert(sizeof(section_head) == 16, "the section head is part of the file format");

// ---- writing (inside the fault handler: raw calls only) --------------------------------------

static void copy_field(char* dst, size_t size, const char* src)
{
    // size must be at least 1, as the closing zero is always written. A null src gives an empty
    // text and a long one is cut: "abcdefghij" into 8 bytes leaves "abcdefg".
    size_t i = 0;
    for (; src && src[i] && i + 1 < size; i++) dst[i] = src[i];
    dst[i] = 0;
}

static bool write_section(int fd, const char* tag, const void* data, uint64_t size)
{
    section_head h;
    std::memcpy(h.tag, tag, 4);
    h.zero = 0;
    h.size = size;
    // An empty section is its head alone; data is not touched then and may be null.
    return platform_raw_write(fd, &h, sizeof h) && (size == 0 || platform_raw_write(fd, data, size));
}

// A section whose size is known only once written: the head is patched afterwards.
static long long open_section(int fd, const char* tag)
{
    // The head's position is the handle that close_section needs, and -1 stands for failure. Until
    // the section is closed its size reads 0.
    long long at = platform_raw_tell(fd);
    section_head h;
    std::memcpy(h.tag, tag, 4);
    h.zero = 0;
    h.size = 0;
    return at >= 0 && platform_raw_write(fd, &h, sizeof h) ? at : -1;
}

static bool close_section(int fd, long long at)
{
    long long end = platform_raw_tell(fd);
    // Also refuses the -1 of a failed open_section, so the two can be chained.
    if (at < 0 || end < at + (long long)sizeof(section_head)) return false;
    uint64_t size = (uint64_t)(end - at - (long long)sizeof(section_head));
    // The size field lies 8 bytes into the head, after the tag and the zero word. A head at 100
    // with the file ending at 148 gets the size 32 written at 108.
    return platform_raw_write_at(fd, at + 8, &size, sizeof size);
}

bool write_crash_dump(const char* path, const platform_fault* f, unsigned long code, double show_time)
{
    if (!path || !*path) return false;
    int fd = platform_raw_create(path);
    if (fd < 0) return false;
    uint32_t version[2] = {CRASH_DUMP_VERSION, 0};
    // ok stays false after the first failure, which keeps the END section from being written; the
    // file is closed either way.
    bool ok = platform_raw_write(fd, MAGIC, sizeof MAGIC) && platform_raw_write(fd, version, sizeof version);

    static crash_info info;  // static: the handler's stack is small and this one is always at hand
    std::memset(&info, 0, sizeof info);
    info.signal = (uint32_t)f->signal;
    info.code = f->code;
    info.exception_code = (uint32_t)code;
    info.sent = f->sent;
    info.sender_pid = f->sender_pid;
    info.thread_id = f->thread_id;
    info.access = f->access;
    info.stack_overflow = f->stack_overflow;
    info.address = (uint64_t)f->address;
    info.pc = (uint64_t)f->pc;
    info.sp = (uint64_t)f->sp;
    info.exe_base = platform_exe_base();
    info.show_time = show_time;
    copy_field(info.activity, sizeof info.activity, activity);
    copy_field(info.build, sizeof info.build, build_id());
    copy_field(info.signal_name, sizeof info.signal_name, platform_signal_name(f->signal));
    ok = ok && write_section(fd, "INFO", &info, sizeof info);

    struct reg_entry {
        char name[8];
        uint64_t value;
    };
    // Each entry is 16 bytes, name then value, the step the reader uses. reg_count must not pass
    // PLATFORM_MAX_REGS.
    static reg_entry regs[PLATFORM_MAX_REGS];
    // The second word pads the count to 8 bytes; the reader expects the entries to begin there.
    uint32_t count[2] = {(uint32_t)f->reg_count, 0};
    for (int i = 0; i < f->reg_count; i++) {
        // The whole array goes to the file, so what follows a short name is cleared too.
        std::memset(regs[i].name, 0, sizeof regs[i].name);
        copy_field(regs[i].name, sizeof regs[i].name, platform_register_name(i));
        regs[i].value = f->regs[i];
    }
    long long at = open_section(fd, "REGS");
    ok = ok && at >= 0 && platform_raw_write(fd, count, sizeof count) &&
         (f->reg_count == 0 || platform_raw_write(fd, regs, sizeof(reg_entry) * f->reg_count)) && close_section(fd, at);

    static void* frames[CRASH_DUMP_FRAMES];
    static uint64_t frame_words[CRASH_DUMP_FRAMES];
    int n = platform_fault_frames(f, frames, CRASH_DUMP_FRAMES);
    // Widened to 64 bits, so the section has the same layout whatever the size of a pointer.
    for (int i = 0; i < n; i++) frame_words[i] = (uint64_t)frames[i];
    ok = ok && write_section(fd, "FRMS", frame_words, sizeof(uint64_t) * n);

    if (const char* maps = platform_memory_map_path()) {
        // The length of the map is not known before it is copied, hence the open and close pair in
        // place of write_section.
        at = open_section(fd, "MAPS");
        ok = ok && at >= 0 && platform_raw_copy_file(fd, maps) >= 0 && close_section(fd, at);
    }
    // Without a stack pointer the section is left out. The start is rounded down to a multiple of
    // 16: a pointer of 0x1008 less 128 is 0xF88, which becomes 0xF80. A pointer below 128 starts
    // at 0, as the subtraction would wrap.
    if (f->sp) {
        // From below the stack pointer (the 128 bytes a leaf function may use) upwards.
        uint64_t from = (uint64_t)f->sp >= 128 ? ((uint64_t)f->sp - 128) & ~(uint64_t)15 : 0;
        at = open_section(fd, "STAK");
        // This word holds the place of the start address. The copy gets first by address, and the
        // value it leaves there is written over this word afterwards, so the address in the file
        // goes with the bytes behind it.
        ok = ok && at >= 0 && platform_raw_write(fd, &from, sizeof from);
        if (ok) {
            unsigned long long first = from;
            platform_raw_copy_memory(fd, (const void*)from, CRASH_DUMP_STACK_BYTES, &first);
            uint64_t start = first;
            ok = platform_raw_write_at(fd, at + (long long)sizeof(section_head), &start, sizeof start);
        }
        ok = ok && close_section(fd, at);
    }
    // Written only while everything before it is ok; the reader takes its absence as a dump cut
    // short.
    ok = ok && write_section(fd, "END ", nullptr, 0);
    platform_raw_close(fd);
    return ok;
}

// ---- reading ---------------------------------------------------------------------------------

int read_crash_dump(const char* path, crash_dump* out, std::string* error)
{
    *out = crash_dump();
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        *error = std::string("cannot open ") + path;
        return 1;
    }
    std::vector<unsigned char> data;
    unsigned char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + got);
    std::fclose(f);
    // 16 bytes are the magic, the version and the zero word, so the version can be read below
    // without another length check.
    if (data.size() < 16 || std::memcmp(data.data(), MAGIC, 8) != 0) {
        *error = "not a GRIM OPAL crash dump";
        return 1;
    }
    uint32_t version;
    std::memcpy(&version, data.data() + 8, 4);
    if (version != CRASH_DUMP_VERSION) {
        *error = "crash dump version " + std::to_string(version) + " is not known";
        return 1;
    }
    size_t pos = 16;
    bool ended = false;
    // Fewer bytes than a head at the end stop the loop without an error of their own; ended then
    // stays false.
    while (pos + sizeof(section_head) <= data.size()) {
        section_head h;
        std::memcpy(&h, data.data() + pos, sizeof h);
        pos += sizeof h;
        // Compared with what is left, because pos + h.size could wrap for a huge size and pass.
        if (h.size > data.size() - pos) {
            *error = "section " + std::string(h.tag, 4) + " runs past the end of the file";
            return 1;
        }
        const unsigned char* p = data.data() + pos;
        std::string tag(h.tag, 4);
        // A longer section is accepted and its leading part used. A shorter one is passed over,
        // which ends in the missing record error below.
        if (tag == "INFO" && h.size >= sizeof(crash_info)) {
            std::memcpy(&out->info, p, sizeof(crash_info));
            // The bytes come from a file and may lack a closing zero, so each text is ended by
            // force.
            out->info.activity[sizeof out->info.activity - 1] = 0;
            out->info.build[sizeof out->info.build - 1] = 0;
            out->info.signal_name[sizeof out->info.signal_name - 1] = 0;
            out->has_info = true;
        } else if (tag == "REGS" && h.size >= 8) {
            uint32_t count;
            std::memcpy(&count, p, 4);
            // The count is held to what the section can contain: with a size of 40 there is room
            // for (40 - 8) / 16 = 2 entries, even if the count says 5.
            for (uint32_t i = 0; i < count && 8 + (i + 1) * 16ull <= h.size; i++) {
                // One byte more than the stored name, so a name that fills all 8 still ends in a
                // zero.
                char name[9] = {};
                std::memcpy(name, p + 8 + i * 16, 8);
                uint64_t value;
                std::memcpy(&value, p + 8 + i * 16 + 8, 8);
                out->registers.push_back({name, value});
            }
        } else if (tag == "FRMS") {
            // A last piece shorter than 8 bytes is dropped.
            for (uint64_t i = 0; i + 8 <= h.size; i += 8) {
                uint64_t v;
                std::memcpy(&v, p + i, 8);
                out->frames.push_back(v);
            }
        } else if (tag == "MAPS") {
            out->maps.assign((const char*)p, h.size);
        } else if (tag == "STAK" && h.size >= 8) {
            // The first 8 bytes are the address of the first stack byte; the stack itself follows
            // them.
            std::memcpy(&out->stack_address, p, 8);
            out->stack.assign(p + 8, p + h.size);
        } else if (tag == "END ") {
            ended = true;
            break;
        }
        // Sections with an unknown tag, or too short for their kind, are stepped over here too.
        pos += h.size;
    }
    if (!out->has_info) {
        *error = "the dump has no crash record";
        return 1;
    }
    // A dump that ends early still returns 0 with what was read, and the message serves as a
    // warning; a caller has to look at error as well as the result.
    if (!ended) *error = "the dump ends early (the crash report was cut short)";
    return 0;
}
