// The utility library's whole interface.
#pragma once
#include "orvalib/ifile.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "orvalib/strlib.h"
