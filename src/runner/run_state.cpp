// The run state the runner's parts share.
#include "runner/run_state.h"

run_state run;
