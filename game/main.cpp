// kav: brings the engine up in its fixed order, runs the game, takes it down.
#include <allegro.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "game/game.h"
#include "game/mapfile.h"
#include "game/media.h"
#include "game/pe_bridge.h"
#include "game/sound_config.h"
#include "game/startup.h"
#include "game/vrm.h"
#include "kernel/console.h"
#include "kernel/create.h"
#include "kernel/datafile.h"
#include "kernel/lists.h"
#include "kernel/movement.h"
#include "kernel/options.h"
#include "kernel/party.h"
#include "kernel/pockets.h"
#include "kernel/rescomp.h"
#include "kernel/screen.h"
#include "pe/pe_compiler.h"
#include "pe/pe_vm/pe_vm.h"
#include "orvalib/orvalib.h"
#include "platform/gfxplat.h"
#include "platform/platform.h"

static const char *const KAV_VERSION = "0.68";

// ilog_start keeps these pointers for the whole run.
static char log_name[96];
static char prev_log_name[96];

// The output routine is a parameter because main prints these lines twice: through ilog_stdout
// before ilog_start has run, and through ilog_quiet once the log has been started.
static void banner(void (*out)(const char *, ...)) {
  out("KAV Kernel version: %s\n", KAV_VERSION);
  out("Build date: %s at %s\n", __DATE__, __TIME__);
  out("OR-VA lib version: %s\n", orvalib_version());
  out("\n");
}

// Stops the start-up through Panic when resource.txt is absent; the second text depends on whether
// a main.txt lies in its place.
static void check_resource_file(void) {
  if (fileexists("resource.txt")) return;
  Panic("Resource file not found..", fileexists("main.txt")
                                         ? "Please rename your main.txt file to resource.txt"
                                         : "File resource.txt is missing!");
}

int main(int argc, char *argv[]) {
  curmap = &world_map;
  plat_allegro_init();
  Panic_Shutdown_hook = Panic_Shutdown;
  strcpy(resdir, "plom");
  M_init();
  party_alloc_tables();
  create_init();
  pockets_init();
  LLcache_register(&MasterList);
  LLcache_register(&ActiveList);
  strcpy(log_name, "bootlog.txt");
  strcpy(prev_log_name, "bootlog.prv");

  banner(ilog_stdout);
  fflush(stdout);
  plat_sleep_seconds(1);

  // Both sources of options are read before the view check, derive_view_sizes and the mapfile
  // test, which work on the values they leave.
  if (argc > 1) parse_options(argc, argv);
  read_listfile("game.ini");

  ilog_start(log_name, prev_log_name);
  banner(ilog_quiet);

  // The grids of large objects hold the view and a margin on each side.
  if (view_w < 1 || view_h < 1 || view_w > AREA_MAP_SIZE - 2 * AREA_MAP_MARGIN ||
      view_h > AREA_MAP_SIZE - 2 * AREA_MAP_MARGIN)
    SafePanic("The view size is not possible.", "-view_w and -view_h must be from 1 to 12.");
  // Runs after the range check, so the sizes are derived from a view of at least 1 by 1 that fits
  // the grids with both margins.
  derive_view_sizes();
  // Cleared first, so that the pause below answers to check_datafiles alone. The key is read with
  // plat_getch, as media_start has not run yet.
  datafile_warning = 0;
  check_datafiles();
  if (datafile_warning) {
    ilog_hook("Press a key to continue..\n");
    fflush(stdout);
    plat_getch();
  }

  // A first character of 0xFF stands for a name that no option has set.
  if (mapfile[0] == '\xFF')
    SafePanic("No map file was specified.", "There should be a -mapfile parameter in one of the INI files.");

  ilog_hook("Mount Datafiles:\n");
  mount_datafiles();

  media_start(1);
  ilog_hook("Console started\n");
  ilog_hook("\n");
  check_resource_file();

  ilog_quiet("VRMs\n");
  PreinitialiseVRMs();
  ilog_hook("Load Resources\n");
  pe_install_compiler();  // the scripts section compiles through it
  compile_resources("resource.txt");
  S_LoadSoundBar();
  ilog_hook("Load Sound and Music\n");
  S_LoadAudio();
  ilog_hook("VRM fixups\n");
  VRM_Fixups();
  ilog_hook("Starting PEVM microkernel\n");
  InitVM();
  pe_bridge_init();
  ilog_hook("Init Random Number Generator\n");
  srand(static_cast<unsigned>(time(nullptr)));
  // The start-up console goes before the panel is drawn, and CON_Create below makes the one for
  // play at console_x, console_y.
  CON_Destroy();

  ilog_quiet("Loading backing panel\n");
  LoadBacking(swapscreen, "backings/panel.pcx");
  Show_Swapscreen();
  CON_Create(console_x, console_y, console_w, console_h);
  game_prepare();
  ilog_hook("Load Map\n");
  // load_world calls the objects' init scripts and checks tiles against tile_count, so the
  // resources must be compiled and the VM started by now.
  load_world();
  S_LoadConfig();
  ilog_hook("Start Game\n");
  StartGame();

  S_SaveConfig();
  ilog_hook("Stop Game\n");
  media_stop();
  if (bugs_reported) {
    printf("There were bugs in the VRM code.\n");
    printf("Check 'bootlog.txt' and search for 'BUG:'\n");
  }
  return 0;
}
END_OF_MAIN()
