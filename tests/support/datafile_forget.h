// The attach table and the datafile list are process-global and have no
// reset routine: forget_datafiles sets their counts back (the entries are
// plain records) and gives back what the mounts made: the name copies of
// add_datafile and, for every member that rar_mount attached, the member's
// name copy and its host's name copy (one per mounted archive). For the
// datafile tests and the fuzz targets that mount archives or read list files.
#pragma once
#include <set>

#include "kernel/datafile.h"
#include "orvalib/ifile.h"
#include "orvalib/mem.h"

inline void forget_datafiles() {
  std::set<const char *> hosts;
  for (int i = 0; i < ifile_count; i++) {
    M_free(const_cast<char *>(ifile_table[i].name));
    hosts.insert(ifile_table[i].host);
  }
  for (const char *h : hosts) M_free(const_cast<char *>(h));
  ifile_count = 0;
  for (int i = 0; i < datafile_count; i++) M_free(datafile_list[i].name);
  datafile_count = 0;
}
