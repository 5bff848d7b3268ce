// Every resource table as text, pointers as the numbers of the records they
// point at, so that two compiles can be compared line by line. A template's
// maximum damage is left out: the resource file writer never writes it.
#pragma once
#include <cctype>
#include <sstream>
#include <string>

#include "kernel/object.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"

// Walks the global tables in index order and writes a line per record, so a record that moved
// shows up as a difference as well as one that changed. A pointer into a table is printed as its
// distance from the table's start, because addresses differ between two loads.
inline std::string dump_resource_tables() {
  std::ostringstream out;
  // Constructing a std::string from a null pointer is undefined, so a missing text is replaced by
  // a visible word.
  auto text = [](const char *s) { return std::string(s ? s : "(none)"); };
  // The default resurrection kind is the template's name as the file wrote
  // it; kinds are looked up without regard to case.
  auto upper = [](const char *s) {
    std::string u = s;
    // toupper is undefined for negative values other than EOF, which a plain char above 127 can
    // be; hence the cast to unsigned char.
    for (char &c : u) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return u;
  };
  auto area = [](const AREA &a) {
    return " " + std::to_string(a.x) + "," + std::to_string(a.y) + "," + std::to_string(a.w) + "," +
           std::to_string(a.h);
  };
  for (int i = 0; i < sprite_count; i++)
    out << "sprite " << text(sprite_table[i].name) << " " << text(sprite_table[i].file) << " " << sprite_table[i].w
        << "x" << sprite_table[i].h << " " << sprite_table[i].colour << "\n";
  for (int i = 0; i < sequence_count; i++) {
    const SEQUENCE &q = sequence_table[i];
    // The int casts print a char-sized field as a number instead of a character. An overlay that
    // points at sprite_table + 5 prints as 5, and a null one as -1, which no real index can equal.
    out << "sequence " << text(q.name) << " " << q.frame_count << " " << int(q.flags) << " " << q.x << " " << q.y
        << " " << int(q.speed) << " " << (q.overlay ? q.overlay - sprite_table : -1) << " "
        << (q.jump_to ? q.jump_to - sequence_table : -1) << ":";
    // Frames are pointers into sprite_table, so the same subtraction turns them into sprite
    // numbers.
    for (int f = 0; f < q.frame_count; f++) out << " " << (q.frames[f] - sprite_table);
    out << "\n";
  }
  for (int i = 0; i < character_count; i++) {
    const OBJECT &t = character_table[i];
    // stats, maxstats and funcs are dereferenced without a test, so each character template must
    // have all three records before the dump.
    const STATS &s = *t.stats, &m = *t.maxstats;
    const FUNCS &f = *t.funcs;
    // Of the maxima, hp, dex, str, intel and bulk are printed; a difference in another maximum
    // does not show.
    out << "character " << text(t.name) << " " << t.flags << " " << t.activity << " " << s.hp << " " << s.dex << " "
        << s.str << " " << s.intel << " " << s.weight << " " << s.quantity << " " << s.npcflags << " " << s.damage
        << " " << s.karma << " " << s.bulk << " max " << m.hp << " " << m.dex << " " << m.str << " " << m.intel
        << " " << m.bulk << " dir " << t.dirseq[0] << " " << t.dirseq[1] << " " << t.dirseq[2] << " "
        << t.dirseq[3] << " light " << t.light << " [" << text(t.desc) << "] [" << text(t.shortdesc) << "]";
    // Each function name is followed by its cache value, so a name that resolves differently is
    // seen even when the text is the same.
    out << " use " << f.use_name << " " << f.ucache << " stand " << f.stand_name << " " << f.scache << " kill "
        << f.kill_name << " " << f.kcache << " look " << f.look_name << " " << f.lcache << " hurt " << f.hurt_name
        << " " << f.hcache << " init " << f.init_name << " " << f.icache << " wield " << f.wield_name << " "
        << f.wcache << " talk " << f.talk_name << " resurrect " << upper(f.resurrect_name) << " contains";
    // ncontains bounds the list; entries beyond it are not printed.
    for (int k = 0; k < f.ncontains; k++) out << " " << f.contains[k];
    out << " areas" << area(t.solid_v) << area(t.solid_h) << area(t.active_v) << area(t.active_h) << "\n";
  }
  for (int i = 0; i < tile_count; i++)
    out << "tile " << text(tile_table[i].name) << " " << tile_table[i].flags << " " << tile_table[i].seqname << " "
        << tile_table[i].sdx << " " << tile_table[i].sdy << " " << (tile_table[i].form ? tile_table[i].form - sequence_table : -1)
        << " " << tile_table[i].slen << " [" << text(tile_table[i].desc) << "]\n";
  for (int i = 0; i < sound_count; i++)
    out << "sound " << text(sound_table[i].name) << " " << text(sound_table[i].file) << " "
        << int(sound_table[i].nodrift) << "\n";
  for (int i = 0; i < song_count; i++)
    out << "song " << text(song_table[i].name) << " " << text(song_table[i].file) << " " << int(song_table[i].loop)
        << "\n";
  // Starts at 1, so entry 0 of the roof table is not part of the comparison; the lightmap loop
  // below does the same.
  for (int i = 1; i < rooftile_count; i++)
    out << "roof " << text(rooftile_table[i].file) << " " << rooftile_table[i].solid << " " << rooftile_table[i].w
        << "\n";
  // The width stands for the whole picture: -1 means no image is loaded, and different pixels of
  // the same width compare equal.
  for (int i = 1; i < lightmap_count; i++)
    out << "lightmap " << text(lightmap_table[i].file) << " "
        << (lightmap_table[i].image ? lightmap_table[i].image->w : -1) << "\n";
  // Only the presence of an image is printed, since its address would differ from run to run.
  for (int i = 0; i < vrm_count; i++)
    out << "vrm " << text(vrm_table[i].name) << " " << text(vrm_table[i].file) << " "
        << (vrm_table[i].image != nullptr) << "\n";
  for (int i = 0; i < pefile_count; i++) out << "pefile " << text(pefile_list[i]) << "\n";
  for (int i = 0; i < pefunc_count; i++)
    out << "pe " << text(pefunc_table[i].name) << " " << text(pefunc_table[i].file) << " "
        << int(pefunc_table[i].local) << "\n";
  out << "sys " << sys_all_dead << " " << sys_trackstop << " " << sys_status << "\n";
  return out.str();
}
