// The demo's sound effects (WAV) and its song (AUD), written into the
// current directory.
#pragma once

void write_demo_sounds(void);
