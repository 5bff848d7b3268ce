// The library's own natives and internal header texts (scstdlib.cpp).
#pragma once

extern const char scheader_Instances[];
extern const char scheader_StdLib[];
extern const char scheader_Kernel[];
// The four "Instances" natives, registered by scInit_Library.
void scRegister_Instances_Natives(void);
