#include "diagnostics/log.h"

int main(int, char**)
{
    log_line("GRIM OPAL build %s\n", build_id());
    return 0;
}
