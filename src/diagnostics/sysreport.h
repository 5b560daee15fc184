// The system report: operating system, processor, graphics adapters and power, as log lines.
#pragma once
#include "platform/platform.h"

struct system_facts {
    char os[256];                 // operating-system line, empty when unknown
    char cpu_brand[64];           // raw processor brand string, empty when unknown
    platform_gpu gpus[16];        // display adapters in system order
    int gpu_count;
    platform_power power;         // has_battery false when there is no battery or no status
};

// Collects the facts from the system.
void gather_system_facts(system_facts* out);
// Logs the report lines for the facts; a line whose fact is missing is left out.
void write_system_facts(const system_facts* facts);
// Gathers the facts and logs them (start-up and the shader test driver).
void write_system_report();
