/*
 * Finds the function that covers an offset in a 64-bit ELF file by reading the file's symbol
 * tables. The first query for a path reads the whole file, collects its function symbols and
 * caches the result; later queries search that list. The offset is first turned into the file's
 * own address space, which differs between fixed-address executables and position-independent
 * modules. A file that is absent or not 64-bit ELF yields an empty list, so the caller gets an
 * empty string rather than an error.
 */
#include "elf_symbols.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <map>
#include <vector>

namespace {

// The parts of the 64-bit ELF format read here (the standard ELF64 record layouts).
struct Elf64_Ehdr {
    unsigned char e_ident[16];
    uint16_t e_type, e_machine;
    uint32_t e_version;
    uint64_t e_entry, e_phoff, e_shoff;
    uint32_t e_flags;
    uint16_t e_ehsize, e_phentsize, e_phnum, e_shentsize, e_shnum, e_shstrndx;
};
struct Elf64_Phdr {
    uint32_t p_type, p_flags;
    uint64_t p_offset, p_vaddr, p_paddr, p_filesz, p_memsz, p_align;
};
struct Elf64_Shdr {
    uint32_t sh_name, sh_type;
    uint64_t sh_flags, sh_addr, sh_offset, sh_size;
    uint32_t sh_link, sh_info;
    uint64_t sh_addralign, sh_entsize;
};
struct Elf64_Sym {
    uint32_t st_name;
    unsigned char st_info, st_other;
    uint16_t st_shndx;
    uint64_t st_value, st_size;
};
// Records are copied byte for byte from the file, so padding or a different field size would shift
// every value after it.
static_assert(sizeof(Elf64_Ehdr) == 64 && sizeof(Elf64_Phdr) == 56 && sizeof(Elf64_Shdr) == 64 &&
                  sizeof(Elf64_Sym) == 24,
              "ELF64 layouts");
const unsigned char ELF_MAGIC[4] = {0x7f, 'E', 'L', 'F'};
enum { ELF_CLASS_64 = 2, ELF_TYPE_EXEC = 2, PT_LOAD = 1, SHT_SYMTAB = 2, SHT_DYNSYM = 11, STT_FUNC = 2 };

// start is an address as the file states it, before loading; size may be 0 when the symbol gives
// none.
struct function_symbol {
    uint64_t start, size;
    std::string name;
};

struct elf_file {
    bool fixed_addresses = false;  // ET_EXEC: symbols hold absolute addresses
    uint64_t first_load = 0;       // vaddr of the first loadable segment
    std::vector<function_symbol> functions;
};

std::vector<unsigned char> read_all(const std::string& path)
{
    std::vector<unsigned char> data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
    std::fclose(f);
    return data;
}

template <typename T> bool at(const std::vector<unsigned char>& d, uint64_t off, T* out)
{
    // Testing off first keeps the subtraction from wrapping. With 100 bytes and off 80, 20 remain,
    // so a 24-byte symbol is refused.
    if (off > d.size() || d.size() - off < sizeof(T)) return false;
    std::memcpy(out, d.data() + off, sizeof(T));
    return true;
}

elf_file load(const std::string& path)
{
    elf_file e;
    std::vector<unsigned char> d = read_all(path);
    Elf64_Ehdr h;
    if (!at(d, 0, &h) || std::memcmp(h.e_ident, ELF_MAGIC, 4) != 0 || h.e_ident[4] != ELF_CLASS_64) return e;
    e.fixed_addresses = h.e_type == ELF_TYPE_EXEC;
    for (int i = 0; i < h.e_phnum; i++) {
        Elf64_Phdr p;
        if (at(d, h.e_phoff + (uint64_t)i * h.e_phentsize, &p) && p.p_type == PT_LOAD) {
            // The address that file offset 0 would have: a segment at 0x401000 with file offset
            // 0x1000 gives 0x400000.
            e.first_load = p.p_vaddr - p.p_offset;
            break;
        }
    }
    std::vector<Elf64_Shdr> sections(h.e_shnum);
    for (int i = 0; i < h.e_shnum; i++)
        if (!at(d, h.e_shoff + (uint64_t)i * h.e_shentsize, &sections[i])) return e;
    // The full table when the file has one, else the exported one.
    for (uint32_t kind : {(uint32_t)SHT_SYMTAB, (uint32_t)SHT_DYNSYM}) {
        for (const Elf64_Shdr& s : sections) {
            // sh_link is the index of the string table that holds this table's names. The entry
            // size must match because the loop below steps by the size of the struct.
            if (s.sh_type != kind || s.sh_link >= sections.size() || s.sh_entsize != sizeof(Elf64_Sym)) continue;
            const Elf64_Shdr& strings = sections[s.sh_link];
            for (uint64_t off = 0; off + sizeof(Elf64_Sym) <= s.sh_size; off += sizeof(Elf64_Sym)) {
                Elf64_Sym sym;
                if (!at(d, s.sh_offset + off, &sym)) break;
                // The low four bits of st_info are the symbol type; value 0 marks functions
                // imported from elsewhere.
                if ((sym.st_info & 0xf) != STT_FUNC || sym.st_value == 0) continue;
                if (sym.st_name >= strings.sh_size || strings.sh_offset + sym.st_name >= d.size()) continue;
                const char* name = (const char*)d.data() + strings.sh_offset + sym.st_name;
                // Limits the name's length to the bytes left in the file, in case no terminator
                // follows.
                size_t room = d.size() - (strings.sh_offset + sym.st_name);
                e.functions.push_back({sym.st_value, sym.st_size, std::string(name, strnlen(name, room))});
            }
        }
        if (!e.functions.empty()) break;
    }
    return e;
}

std::string demangle(const std::string& name)
{
    int status = 0;
    char* out = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    // Names that aren't mangled C++, such as main, fail here and are returned unchanged.
    if (status != 0 || !out) return name;
    std::string s = out;
    std::free(out);
    return s;
}

}  // namespace

std::string elf_function_at(const std::string& path, uint64_t module_offset)
{
    // Failed loads are cached too, so a missing file isn't tried again for each address.
    static std::map<std::string, elf_file> cache;
    auto it = cache.find(path);
    if (it == cache.end()) it = cache.emplace(path, load(path)).first;
    const elf_file& e = it->second;
    // In a fixed-address file offset 0x1136 becomes 0x401136 when first_load is 0x400000;
    // otherwise symbols are already relative to the load address.
    uint64_t address = module_offset + (e.fixed_addresses ? e.first_load : 0);
    const function_symbol* best = nullptr;
    for (const function_symbol& f : e.functions) {
        // A symbol without a size matches its exact start only. Where ranges overlap, the highest
        // start wins, which is the nearest one below the address.
        bool inside = address >= f.start && (f.size ? address < f.start + f.size : address == f.start);
        if (inside && (!best || f.start > best->start)) best = &f;
    }
    if (!best) return std::string();
    char distance[32];
    std::snprintf(distance, sizeof distance, "+0x%llx", (unsigned long long)(address - best->start));
    return demangle(best->name) + distance;
}
