/*
 * Defines the one run state, starting from its header defaults.
 */
#include "runner/run_state.h"

run_state run;
