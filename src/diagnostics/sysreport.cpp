// The system report: the machine's facts from the platform layer as log lines.
#include "diagnostics/sysreport.h"
#include "diagnostics/log.h"
#include <cstdio>
#include <cstring>

enum { MAX_ADAPTERS_LOGGED = 8 };

void gather_system_facts(system_facts* out)
{
    std::memset(out, 0, sizeof *out);
    // A failed call may leave anything in its buffer, so the text is emptied again;
    // write_system_facts leaves out an empty one.
    if (platform_os_line(out->os, sizeof out->os, nullptr) != 0) out->os[0] = 0;
    if (platform_cpu_brand(out->cpu_brand, sizeof out->cpu_brand) != 0) out->cpu_brand[0] = 0;
    out->gpu_count = platform_gpu_adapters(out->gpus, 16, nullptr, nullptr);
    if (platform_power_status(&out->power, nullptr) != 0) out->power.has_battery = false;
}

void write_system_facts(const system_facts* facts)
{
    if (facts->os[0]) log_line("%s\n", facts->os);

    // Leading spaces are skipped, so a brand made only of spaces logs no line.
    const char* brand = facts->cpu_brand;
    while (*brand == ' ') brand++;
    if (*brand) log_line("CPU: %s\n", brand);

    // One line per distinct adapter name: the first device of a name decides its mark.
    const char* seen[MAX_ADAPTERS_LOGGED];
    int seen_count = 0;
    // The limit counts distinct names, not devices: ten devices of one name followed by one of
    // another still give two lines.
    for (int i = 0; i < facts->gpu_count && seen_count < MAX_ADAPTERS_LOGGED; i++) {
        const platform_gpu& g = facts->gpus[i];
        bool known = false;
        for (int k = 0; k < seen_count; k++)
            if (std::strcmp(seen[k], g.name) == 0) known = true;
        if (known) continue;
        // Keeps a pointer into facts, not a copy; g is a reference for this reason, as a local
        // copy would be gone by the next comparison.
        seen[seen_count++] = g.name;
        log_line("GPU adapter: %s%s\n", g.name, g.primary ? "  (primary display)" : "");
    }

    if (facts->power.has_battery)
        log_line("power: %s, battery %d%%\n", facts->power.plugged_in ? "plugged in" : "on battery",
                 facts->power.percent);
}

void write_system_report()
{
    system_facts facts;
    gather_system_facts(&facts);
    write_system_facts(&facts);
}
