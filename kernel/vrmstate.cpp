/*
 * Stores the running script's name and its caller's, initially null.
 */
#include "kernel/vrmstate.h"

const char *current_vrm = nullptr;
const char *calling_vrm = nullptr;
