// The sound front end on a sound device that records what it would play:
// the pitch drift (seeded), names looked up, songs checked, loaded and
// started (from a datafile member too), the PE hooks, object_sound's
// distance rule, and game.cfg.
#include <allegro.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/aud.h"
#include "game/pe_bridge.h"
#include "game/safewrite.h"
#include "game/sound.h"
#include "game/sound_config.h"
#include "kernel/console.h"
#include "kernel/datafile.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/resource.h"
#include "kernel/scriptvars.h"
#include "orvalib/ifile.h"
#include "orvalib/ilog.h"
#include "pe/pe_vm/pe_ops.h"
#include "tests/support/aud_writer.h"
#include "tests/support/capture_text.h"
#include "tests/support/fake_sound.h"
#include "tests/support/panic.h"
#include "tests/support/tempdir.h"
#include "tests/game/sound_fixture.h"

namespace {

// Runs the sound module against a fake device and compares what that device recorded: plays with
// pitch and volume, streams, and the buffers fed to them. Each test starts with fixture-owned name
// tables, small sound files in a fresh directory, a drift level of 20 and both volumes at 63.
// Messages are checked through the log file or through this string, which collects what ilog_hook
// receives. Tests of random pitch seed rand(), play, then seed again and repeat the draws to get
// the expected values.
std::string hooked;

// A plain 8-bit mono WAV of n samples.
std::string wav(int n) {
  auto word = [](uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; i++) s += static_cast<char>(v >> (8 * i));
    return s;
  };
  // The RIFF size is 36 + n: 4 bytes for WAVE, 24 for the fmt chunk, 8 for the data header and n
  // for the samples. Byte 0x80 is the midpoint of unsigned 8-bit sound, so the samples are silent.
  return "RIFF" + word(36 + n, 4) + "WAVEfmt " + word(16, 4) + word(1, 2) + word(1, 2) + word(11025, 4) +
         word(11025, 4) + word(1, 2) + word(8, 2) + "data" + word(n, 4) + std::string(n, '\x80');
}

struct Entry {
  char name[32];
  char file[64];
};

// The installed tables point into this fixture's own arrays, so TearDown() must unhook them before
// the object dies. SetUp() writes no file for gone or missing, although both are named here.
class Sound : public SoundFixture {
 protected:
  Entry sound_names[3] = {{"step", "sounds/step.wav"}, {"Bell", "sounds/bell.wav"}, {"gone", "sounds/gone.wav"}};
  Entry song_names[3] = {{"theme", "music/theme.aud"}, {"missing", "music/missing.aud"}, {"late", "music/late.aud"}};
  SOUND sounds[4] = {};
  SONG songs[4] = {};
  aud_writer::Song theme = aud_writer::encode(22050, aud_writer::tone(5000, 330, 22050, 9000), {}, 400);
  ILOG_HOOK saved_hook = nullptr;

  void SetUp() override {
    SoundFixture::SetUp();
    saved_hook = ilog_hook;
    ilog_hook = capture_text<&hooked>;
    hooked.clear();
    strcpy(resdir, "proj");
    for (int i = 0; i < 3; i++) {
      sounds[i] = {sound_names[i].name, sound_names[i].file, nullptr, static_cast<uint8_t>(i == 1)};
      songs[i] = {song_names[i].name, song_names[i].file, static_cast<uint8_t>(i == 0)};
    }
    sound_table = sounds;
    // The third entry, gone, is kept out of reach so that LoadWavs() succeeds. A test raises the
    // count to 3 to meet the missing file.
    sound_count = 2;
    song_table = songs;
    song_count = 3;
    dir.write("proj/sounds/step.wav", wav(100));
    dir.write("proj/sounds/bell.wav", wav(50));
    dir.write("proj/music/theme.aud", theme.bytes);
    dir.write("proj/music/late.aud", theme.bytes);
    driftlevel = 20;
    music_volume = sfx_volume = 63;
    SoundFixed = 0;
  }
  void TearDown() override {
    // The base stops the music and removes the fake device before the samples are freed. Entries
    // that were not loaded keep a null sample and are skipped.
    SoundFixture::TearDown();
    for (SOUND &s : sounds)
      if (s.sample) destroy_sample(s.sample);
    sound_table = nullptr;
    song_table = nullptr;
    sound_count = song_count = 0;
    ilog_hook = saved_hook;
    S_PollMusic_hook = nullptr;
  }

  bool bug(const std::string &text) { return log().find("BUG: " + text) != std::string::npos; }
  std::vector<int> frequencies() {
    std::vector<int> out;
    for (const FakeSound::Play &p : FakeSound::plays) out.push_back(p.frequency);
    return out;
  }
};

TEST_F(Sound, LoadAudioChecksMusicLoadsSoundsAndInstallsThePoll) {
  S_LoadAudio();
  const std::string lead = "  Checking music.. done.\n  Loading sounds";
  ASSERT_EQ(hooked.substr(0, lead.size()), lead);
  // The rest must be dots up to a final line feed. With two dots and a line feed, the first other
  // character is at index 2, the length 3 minus 1.
  EXPECT_EQ(hooked.substr(lead.size()).find_first_not_of('.'), hooked.size() - lead.size() - 1)
      << "only progress dots, then the line feed: " << hooked;
  EXPECT_EQ(hooked.back(), '\n');
  EXPECT_NE(log().find("Warning: Could not load music file 'music/missing.aud'\n"), std::string::npos);
  EXPECT_STREQ(songs[1].file, "");
  EXPECT_STREQ(songs[0].file, "music/theme.aud");
  ASSERT_NE(sounds[0].sample, nullptr);
  EXPECT_EQ(sounds[0].sample->len, 100u);
  ASSERT_NE(sounds[1].sample, nullptr);
  EXPECT_EQ(S_PollMusic_hook, S_PollMusic);
}

TEST_F(Sound, AMissingOrInvalidWavStopsTheGame) {
  sound_count = 3;
  EXPECT_PANIC(LoadWavs(), "LoadWavs: Cannot open WAV file(.|\n)*sounds/gone.wav");
  dir.write("proj/sounds/gone.wav", "RIFF but not a sound");
  EXPECT_PANIC(LoadWavs(), "LoadWavs: Invalid WAV file(.|\n)*proj/sounds/gone.wav");
}

TEST_F(Sound, SamplesDriftByTheSeededRule) {
  LoadWavs();
  srand(1234);
  for (int i = 0; i < 200; i++) S_PlaySample("STEP", 77);
  srand(1234);
  std::vector<int> expected;
  // 10 - rand() % 20 runs from 10 down to -9. At level 20 that shifts the pitch by 20 to -18
  // around Allegro's normal speed of 1000, hence the limits 1020 and 982 below. The match also
  // requires exactly one draw per play.
  for (int i = 0; i < 200; i++) expected.push_back(1000 + ((10 - rand() % 20) * 20) / 10);
  EXPECT_EQ(frequencies(), expected);
  std::vector<int> got = frequencies();
  EXPECT_EQ(*std::min_element(got.begin(), got.end()), 982);
  EXPECT_EQ(*std::max_element(got.begin(), got.end()), 1020);
  for (const FakeSound::Play &p : FakeSound::plays) {
    EXPECT_EQ(p.sample, sounds[0].sample);
    EXPECT_EQ(p.volume, 77);
    EXPECT_EQ(p.pan, 128);
  }
}

TEST_F(Sound, NodriftAndDriftLevelZeroPlayAtTheSamplesOwnPitch) {
  LoadWavs();
  for (int i = 0; i < 50; i++) S_PlaySample("bell", 63);
  driftlevel = 0;
  for (int i = 0; i < 50; i++) S_PlaySample("step", 63);
  EXPECT_EQ(frequencies(), std::vector<int>(100, 1000));
  EXPECT_EQ(FakeSound::plays[0].sample, sounds[1].sample);
}

TEST_F(Sound, AHugeDriftLevelNeverReachesZero) {
  LoadWavs();
  // Unbounded, level -1000 with a draw of 10 would give 1000 - 1000 = 0, while 1111 with a draw of
  // -9 gives 1000 - 999 = 1. A negative level reaches zero sooner, so S_DRIFT_LIMIT must stay
  // below 1000.
  for (int level : {5000, -5000, 1111, -1000}) {
    FakeSound::plays.clear();
    driftlevel = level;
    srand(99);
    for (int i = 0; i < 100; i++) S_PlaySample("step", 63);
    int bounded = level > 0 ? S_DRIFT_LIMIT : -S_DRIFT_LIMIT;
    srand(99);
    for (int f : frequencies()) {
      EXPECT_EQ(f, 1000 + ((10 - rand() % 20) * bounded) / 10) << level;
      EXPECT_GT(f, 0) << level;
    }
  }
}

TEST_F(Sound, VolumesOutsideTheMixersRangeAreHeldToIt) {
  LoadWavs();
  S_PlaySample("step", 400);
  S_PlaySample("step", -3);
  ASSERT_EQ(FakeSound::plays.size(), 2u);
  EXPECT_EQ(FakeSound::plays[0].volume, 255);
  EXPECT_EQ(FakeSound::plays[1].volume, 0);
}

TEST_F(Sound, UnknownNamesAreReportedAndPlayNothing) {
  LoadWavs();
  S_PlaySample("nope", 63);
  S_PlayMusic("tune");
  EXPECT_TRUE(bug("S_PlaySample- could not find sound 'nope'\n"));
  EXPECT_TRUE(bug("S_PlayMusic - could not find song 'tune'\n"));
  EXPECT_TRUE(FakeSound::plays.empty());
  EXPECT_TRUE(FakeSound::streams.empty());
}

TEST_F(Sound, ASongStartsOnTheStreamAndThePollFeedsIt) {
  S_PlayMusic("THEME");
  ASSERT_EQ(FakeSound::streams.size(), 1u);
  EXPECT_EQ(FakeSound::last().rate, 22050);
  S_PollMusic();
  ASSERT_EQ(FakeSound::buffers.size(), 1u);
  std::vector<unsigned short> expected = theme.values;
  // The part of the 8192-value buffer beyond the song's end is expected to hold its last value,
  // not zeros or the song's start again.
  expected.resize(8192, theme.values.back());
  EXPECT_EQ(FakeSound::buffers[0], expected);
  // The same song again starts from its beginning.
  S_PlayMusic("theme");
  EXPECT_TRUE(FakeSound::streams[0].stopped);
  S_PollMusic();
  EXPECT_EQ(FakeSound::buffers[1], expected);
}

TEST_F(Sound, ASongWhoseFileWentMissingIsSilentOrReported) {
  S_CheckMusic();
  S_PlayMusic("missing");  // blanked at start-up: silent
  EXPECT_FALSE(bug("S_PlayMusic"));
  // The file was present when S_CheckMusic() ran, so the song's name was kept. Deleting it only
  // now makes the play itself fail, which is reported, unlike a name already blanked.
  remove(dir.at("proj/music/late.aud").c_str());
  S_PlayMusic("late");
  EXPECT_TRUE(bug("S_PlayMusic - could play song late, could not find file 'music/late.aud'\n"));
  EXPECT_TRUE(FakeSound::streams.empty());
}

TEST_F(Sound, ASongInsideADatafileIsPlayedFromItsMember) {
  // The member sits between other bytes of its host.
  std::string host = std::string(333, '\x11') + theme.bytes + std::string(500, '\x77');
  dir.write("music.dat", host);
  static char member[] = "music/inside.aud";
  static std::string host_path;
  host_path = dir.at("music.dat");
  ASSERT_TRUE(ifile_attach(member, host_path.c_str(), static_cast<int32_t>(theme.bytes.size()), 333));
  song_table[2].file = member;
  S_PlayMusic("late");
  ASSERT_EQ(FakeSound::streams.size(), 1u);
  for (int i = 0; i < 10 && aud_poll() != -1; i++) {
  }
  ASSERT_EQ(FakeSound::buffers.size(), 2u);
  std::vector<unsigned short> expected = theme.values;
  // Padding with the last value also shows that decoding stopped at the member's end and did not
  // run into the 0x77 bytes behind it.
  expected.resize(8192, theme.values.back());
  EXPECT_EQ(FakeSound::buffers[0], expected);
}

TEST_F(Sound, ThePeHooksReachTheSoundModule) {
  LoadWavs();
  pe_bridge_init();
  sfx_volume = 90;
  hook_pe_play_sound("step");
  ASSERT_EQ(FakeSound::plays.size(), 1u);
  EXPECT_EQ(FakeSound::plays[0].volume, 90);
  hook_pe_play_music("theme");
  EXPECT_EQ(FakeSound::streams.size(), 1u);
  hook_pe_object_sound("bell", nullptr);
  EXPECT_EQ(FakeSound::plays.size(), 2u);
}

TEST_F(Sound, ObjectSoundsFadeWithDistanceFromThePlayer) {
  LoadWavs();
  OBJECT hero{}, thing{};
  hero.flags = thing.flags = IS_ON;
  hero.x = 10;
  hero.y = 10;
  player = &hero;
  // The expected volumes follow 63 + 32 - 8 * d, held to 0..63, where d is the larger of the two
  // offsets from the player. At (15,11) d is 5, giving 55; at (10,20) it is 10, giving 15; at
  // (30,10) it is 20, giving 0. With SoundFixed set, or for an object without IS_ON, the volume
  // stays 63 even at distance 20.
  struct {
    int x, y, fixed;
    uint32_t flags;
    int volume;
  } cases[] = {
      {12, 10, 0, IS_ON, 63},  {14, 14, 0, IS_ON, 63},  {15, 11, 0, IS_ON, 63 + 32 - 40},
      {10, 20, 0, IS_ON, 15},  {30, 10, 0, IS_ON, 0},   {30, 10, 1, IS_ON, 63},
      {30, 10, 0, 0, 63},
  };
  for (const auto &c : cases) {
    FakeSound::plays.clear();
    thing.x = c.x;
    thing.y = c.y;
    thing.flags = c.flags;
    SoundFixed = c.fixed;
    object_sound("bell", &thing);
    ASSERT_EQ(FakeSound::plays.size(), 1u);
    EXPECT_EQ(FakeSound::plays[0].volume, c.volume) << c.x << "," << c.y << " fixed " << c.fixed;
  }
  player = nullptr;
}

// game.cfg: two little-endian words.
std::string cfg(int32_t music, int32_t effects) {
  std::string s;
  // The cast to unsigned makes a negative value shift as its two's complement bits, so -7 becomes
  // the bytes F9 FF FF FF.
  for (int32_t v : {music, effects})
    for (int i = 0; i < 4; i++) s += static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  return s;
}

TEST_F(Sound, GameCfgIsReadClampedAndAShortOneKeepsTheVolumes) {
  S_LoadConfig();  // none: the volumes stay
  EXPECT_EQ(music_volume, 63);
  EXPECT_EQ(sfx_volume, 63);
  dir.write("game.cfg", cfg(100, 20));
  S_LoadConfig();
  EXPECT_EQ(music_volume, 100);
  EXPECT_EQ(sfx_volume, 20);
  EXPECT_EQ(aud_volume(), 100);
  // Both values are clamped, to 255 and 0, but the log shows them as read.
  dir.write("game.cfg", cfg(300, -7));
  S_LoadConfig();
  EXPECT_EQ(music_volume, 255);
  EXPECT_EQ(sfx_volume, 0);
  EXPECT_NE(log().find("Set volume 300,-7\n"), std::string::npos);
  // Six bytes hold the whole first word but half of the second. Neither is taken, so a short file
  // cannot change one volume alone.
  dir.write("game.cfg", cfg(5, 6).substr(0, 6));
  S_LoadConfig();
  EXPECT_EQ(music_volume, 255);
  EXPECT_EQ(sfx_volume, 0);
}

TEST_F(Sound, GameCfgIsWrittenThroughATemporaryFile) {
  music_volume = 201;
  sfx_volume = 3;
  S_SaveConfig();
  EXPECT_EQ(dir.read("game.cfg"), cfg(201, 3));
  EXPECT_FALSE(dir.exists("game.cfg.tmp"));
  // Stopped at any step of the write, the file on disk is the old one or
  // the new one, whole.
  static std::vector<std::string> seen;
  // Static, so that the lambda can use it without a capture and still convert to a plain function
  // pointer. It is cleared because it outlives the test.
  seen.clear();
  save_step_hook = [](const char *step) {
    FILE *f = fopen("game.cfg", "rb");
    char bytes[16];
    size_t n = f ? fread(bytes, 1, sizeof bytes, f) : 0;
    if (f) fclose(f);
    seen.push_back(std::string(step) + ": " + std::string(bytes, n));
  };
  music_volume = 9;
  S_SaveConfig();
  save_step_hook = nullptr;
  // Once the block is written, game.cfg still holds the old 201; only the rename brings in 9.
  EXPECT_EQ(seen, (std::vector<std::string>{"block written: " + cfg(201, 3), "renamed: " + cfg(9, 3)}));
  EXPECT_EQ(dir.read("game.cfg"), cfg(9, 3));
  music_volume = 201;
  S_SaveConfig();
  // When the temporary file cannot be made, the old file stays as it was.
  ASSERT_EQ(mkdir(dir.at("game.cfg.tmp").c_str(), 0755), 0);
  // A directory now occupies the temporary name, so it cannot be opened for writing, and 7 must
  // not reach game.cfg.
  music_volume = 7;
  S_SaveConfig();
  EXPECT_EQ(dir.read("game.cfg"), cfg(201, 3));
}

}  // namespace
