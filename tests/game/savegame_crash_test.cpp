// A save killed with SIGKILL at every step and at random moments: afterwards
// the savegame on disk restores whole, as the game before the save or as
// the game saved, never a mix of the two.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "game/safewrite.h"
#include "tests/game/saveworld.h"

namespace {

int steps_taken = 0, kill_at_step = 0;

void step_counter(const char *) {
  if (++steps_taken == kill_at_step) raise(SIGKILL);
}

const char *const SAVE_FILES[] = {SAVEGAME_MAP, SAVEGAME_MISC, SAVEGAME_MAP_BACKUP, SAVEGAME_MISC_BACKUP};

class SavegameCrash : public SaveWorld {
 protected:
  std::map<std::string, std::string> old_game, new_game;

  // A directory below the test's own; its name.
  std::string sub(const std::string &name) {
    mkdir(dir.at(name).c_str(), 0755);
    return name;
  }

  void copy_savegame(const std::string &from, const std::string &to) {
    for (const char *name : SAVE_FILES)
      if (dir.exists(from + "/" + name)) dir.write(to + "/" + name, dir.read(from + "/" + name));
  }

  void restore_from(const std::string &where) {
    ScopedCwd in(dir.at(where));
    restore_ok();
  }

  // The old game saved twice (so that a backup pair stands too) in "old",
  // the new one in "new"; the running game is the new one.
  void SetUp() override {
    SaveWorld::SetUp();
    set_game_state();
    // Enough flags that savemisc is written in several blocks.
    for (int i = 0; i < 3000; i++) Set_tFlag(("flag_" + std::to_string(i) + std::string(40, 'x')).c_str(), 1);
    {
      ScopedCwd in(sub("old"));
      save_ok();
      save_ok();
      restore_ok();
    }
    old_game = describe();
    move_object(hero, 4, 4);
    DestroyObject(door);
    Set_tFlag("after_the_save", 1);
    game_minute = 59;
    removefromparty(guard);
    {
      ScopedCwd in(sub("new"));
      save_ok();
      restore_ok();
    }
    new_game = describe();
    ASSERT_NE(old_game, new_game);
  }

  // Runs a save in a child in `where`, which the child's hook or the parent
  // kills; true when the child was killed.
  bool save_in_child(const std::string &where, int kill_step, int kill_after_us) {
    pid_t child = fork();
    if (child == 0) {
      if (chdir(dir.at(where).c_str()) != 0) _exit(3);
      steps_taken = 0;
      kill_at_step = kill_step;
      save_step_hook = step_counter;
      std::string error;
      _exit(savegame_save(SAVEGAME_TITLE, &error) ? 0 : 2);
    }
    if (kill_after_us >= 0) {
      usleep(static_cast<useconds_t>(kill_after_us));
      kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << "the save failed in the child";
    }
    return WIFSIGNALED(status);
  }

  // What the savegame in `where` restores to: "old", "new" or a failure.
  std::string restored_game(const std::string &where) {
    std::string result;
    {
      ScopedCwd in(dir.at(where));
      std::string error;
      if (!savegame_restore(&error)) return "refused: " + error;
      auto game = describe();
      result = game == old_game ? "old" : game == new_game ? "new" : "a mix";
    }
    restore_from("new");
    return result;
  }
};

TEST_F(SavegameCrash, ASaveKilledAtAnyStepLeavesTheOldOrTheNewSavegame) {
  // The steps of one whole save.
  copy_savegame("old", sub("count"));
  {
    ScopedCwd in(dir.at("count"));
    steps_taken = 0;
    kill_at_step = 0;
    save_step_hook = step_counter;
    save_ok();
    save_step_hook = nullptr;
  }
  int steps = steps_taken;
  ASSERT_GE(steps, 8);
  std::string last = "old";
  for (int k = 1; k <= steps + 1; k++) {
    SCOPED_TRACE("killed at step " + std::to_string(k));
    std::string where = "step" + std::to_string(k);
    copy_savegame("old", sub(where));
    EXPECT_EQ(save_in_child(where, k, -1), k <= steps);
    std::string game = restored_game(where);
    EXPECT_TRUE(game == "old" || game == "new") << game;
    // Once the new savegame stands, no later step goes back to the old.
    if (last == "new") {
      EXPECT_EQ(game, "new");
    }
    last = game;
  }
  EXPECT_EQ(last, "new");
}

TEST_F(SavegameCrash, ASaveKilledAtRandomMomentsLeavesTheOldOrTheNewSavegame) {
  copy_savegame("old", sub("timing"));
  auto start = std::chrono::steady_clock::now();
  {
    ScopedCwd in(dir.at("timing"));
    save_ok();
  }
  long long took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  std::mt19937 random(17);
  std::uniform_int_distribution<long long> moment(0, took * 2 + 1000);
  for (int i = 0; i < 24; i++) {
    SCOPED_TRACE("run " + std::to_string(i));
    std::string where = "random" + std::to_string(i);
    copy_savegame("old", sub(where));
    save_in_child(where, 0, static_cast<int>(moment(random)));
    std::string game = restored_game(where);
    EXPECT_TRUE(game == "old" || game == "new") << game;
  }
}

}  // namespace
