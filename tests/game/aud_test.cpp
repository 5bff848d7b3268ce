// AUD music streaming against the test's own encoder, through a sound device
// that records every buffer: mono and stereo sample by sample, padding and
// the end, loops, refused files, datafile members and damaged files.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/aud.h"
#include "orvalib/ilog.h"
#include "tests/support/aud_writer.h"
#include "tests/support/fake_sound.h"
#include "tests/support/tempdir.h"
#include "tests/game/sound_fixture.h"

namespace {

using Values = std::vector<unsigned short>;

class Aud : public SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    aud_set_volume(255);
  }
  // Polls until the song ends (at most `limit` buffers); every value the
  // stream was given, in order.
  static Values play_out(int limit = 100) {
    for (int i = 0; i < limit && aud_poll() != -1; i++) {
    }
    Values all;
    for (const Values &b : FakeSound::buffers) all.insert(all.end(), b.begin(), b.end());
    return all;
  }
};

aud_writer::Song mono_song(int samples, int chunk_bytes = 512, int rate = 22050) {
  return aud_writer::encode(rate, aud_writer::tone(samples, 440, rate, 12000), {}, chunk_bytes);
}

// The song's values, then the last value as padding to the end of its
// buffer and one whole buffer more.
Values with_padding(const Values &song, size_t room) {
  Values out = song;
  size_t padded = (song.size() + room - 1) / room * room + room;
  out.resize(padded, song.back());
  return out;
}

TEST_F(Aud, MonoSongDecodesSampleBySampleThenPadsAndEnds) {
  aud_writer::Song song = mono_song(20001);
  ASSERT_EQ(aud_play_at(write("tone.aud", song.bytes).c_str(), 0, 0), -1);
  ASSERT_EQ(FakeSound::streams.size(), 1u);
  const FakeSound::Stream &s = FakeSound::last();
  EXPECT_EQ(s.frames, 8192);
  EXPECT_EQ(s.stereo, 0);
  EXPECT_EQ(s.rate, 22050);
  EXPECT_EQ(s.volume, 255);
  EXPECT_EQ(s.pan, 128);

  Values got = play_out();
  for (const Values &b : FakeSound::buffers) EXPECT_EQ(b.size(), 8192u);
  EXPECT_EQ(got, with_padding(song.values, 8192));
  EXPECT_EQ(FakeSound::buffers.size(), 4u);  // 20002 values in three buffers, then the pad
  EXPECT_TRUE(FakeSound::last().stopped);
  EXPECT_EQ(aud_active(), 0);
  EXPECT_EQ(aud_poll(), -1);
  EXPECT_FALSE(FakeSound::guard_broken);
  EXPECT_EQ(log().find("AUD:"), std::string::npos) << "a sound song reports nothing";

  // The encoder is a fair one: the decoded tone follows the original.
  std::vector<int16_t> original = aud_writer::tone(20001, 440, 22050, 12000);
  for (size_t i = 100; i < original.size(); i++)
    ASSERT_NEAR(static_cast<int16_t>(got[i] ^ 0x8000), original[i], 1500) << "sample " << i;
}

TEST_F(Aud, StereoSongKeepsEachChannelApart) {
  const int rate = 11025, frames = 9000;
  aud_writer::Song song = aud_writer::encode(rate, aud_writer::tone(frames, 300, rate, 9000),
                                             aud_writer::tone(frames, 1200, rate, 4000), 700);
  ASSERT_EQ(aud_play_at(write("stereo.aud", song.bytes).c_str(), 0, 0), -1);
  EXPECT_EQ(FakeSound::last().stereo, 1);
  EXPECT_EQ(FakeSound::last().rate, rate);
  Values got = play_out();
  for (const Values &b : FakeSound::buffers) EXPECT_EQ(b.size(), 16384u);
  // The pad repeats channel 0's last value in both channels.
  Values expected = song.values;
  unsigned short hold = song.values[song.values.size() - 2];
  expected.resize(16384 * 3, hold);
  EXPECT_EQ(got, expected);
}

TEST_F(Aud, AChunkLargerThanTheBufferIsCarriedOverWithinIt) {
  // One chunk of 30000 nibbles: more than three mono buffers.
  aud_writer::Song song = mono_song(30000, 15000);
  ASSERT_EQ(aud_play_at(write("big.aud", song.bytes).c_str(), 0, 0), -1);
  Values got = play_out();
  EXPECT_FALSE(FakeSound::guard_broken) << "the decoder wrote past the stream buffer";
  EXPECT_EQ(got, with_padding(song.values, 8192));
}

TEST_F(Aud, ALoopingSongStartsAgainWithFreshState) {
  aud_writer::Song song = mono_song(10000);
  ASSERT_EQ(aud_play_at(write("loop.aud", song.bytes).c_str(), 1, 0), -1);
  for (int i = 0; i < 6; i++) ASSERT_EQ(aud_poll(), 1);
  ASSERT_EQ(FakeSound::buffers.size(), 6u);
  // Two buffers of song, one of padding, then the same again.
  Values hold(8192, song.values.back());
  EXPECT_EQ(FakeSound::buffers[2], hold);
  EXPECT_EQ(FakeSound::buffers[3], FakeSound::buffers[0]);
  EXPECT_EQ(FakeSound::buffers[4], FakeSound::buffers[1]);
  EXPECT_EQ(FakeSound::buffers[5], hold);
  EXPECT_FALSE(FakeSound::last().stopped);
}

TEST_F(Aud, APollWithoutRoomDoesNothing) {
  ASSERT_EQ(aud_play_at(write("tone.aud", mono_song(1000).bytes).c_str(), 0, 0), -1);
  FakeSound::ready = false;
  EXPECT_EQ(aud_poll(), 0);
  EXPECT_TRUE(FakeSound::buffers.empty());
  FakeSound::ready = true;
  EXPECT_EQ(aud_poll(), 1);
}

TEST_F(Aud, ASongOfAnotherTypeStopsTheOldOneAndPlaysNothing) {
  std::string good = write("good.aud", mono_song(1000).bytes);
  for (int type : {1, 0, 98, 100, 255}) {
    SCOPED_TRACE(type);
    ASSERT_EQ(aud_play_at(good.c_str(), 1, 0), -1);
    size_t streams = FakeSound::streams.size();
    std::string other = write("other.aud", aud_writer::encode(22050, aud_writer::tone(1000, 440, 22050, 8000), {},
                                                              512, type)
                                               .bytes);
    EXPECT_EQ(aud_play_at(other.c_str(), 0, 0), 0);
    EXPECT_TRUE(FakeSound::last().stopped);
    EXPECT_EQ(FakeSound::streams.size(), streams) << "no stream for a refused song";
    EXPECT_EQ(aud_active(), 0);
    EXPECT_EQ(aud_poll(), -1);
  }
  EXPECT_EQ(aud_play_at(dir.at("missing.aud").c_str(), 0, 0), 0);
}

TEST_F(Aud, PlayingTheSameSongAgainStartsItFromItsBeginning) {
  aud_writer::Song song = mono_song(20000);
  std::string path = write("tone.aud", song.bytes);
  ASSERT_EQ(aud_play_at(path.c_str(), 0, 0), -1);
  aud_poll();
  aud_poll();
  ASSERT_EQ(aud_play_at(path.c_str(), 0, 0), -1);
  EXPECT_TRUE(FakeSound::streams[0].stopped);
  aud_poll();
  ASSERT_EQ(FakeSound::buffers.size(), 3u);
  EXPECT_EQ(FakeSound::buffers[2], FakeSound::buffers[0]);
}

TEST_F(Aud, VolumeIsClampedKeptAndApplied) {
  aud_set_volume(300);
  EXPECT_EQ(aud_volume(), 255);
  aud_set_volume(-5);
  EXPECT_EQ(aud_volume(), 0);
  aud_set_volume(90);
  ASSERT_EQ(aud_play_at(write("tone.aud", mono_song(1000).bytes).c_str(), 0, 0), -1);
  EXPECT_EQ(FakeSound::last().volume, 90);
  aud_set_volume(1000);
  EXPECT_EQ(FakeSound::last().volumes, std::vector<int>{255});
}

TEST_F(Aud, AMemberIsReadWithinItsBoundsWhateverItsHeaderSays) {
  aud_writer::Song song = mono_song(6000);
  // A header that claims twice the data, and a host that goes on after the
  // member with what looks like more chunks of the song.
  std::string member = song.bytes;
  uint32_t lie = static_cast<uint32_t>(2 * (member.size() - 12));
  for (int i = 0; i < 4; i++) member[2 + i] = static_cast<char>(lie >> (8 * i));
  std::string host = std::string(1000, 'x') + member + song.bytes.substr(12) + song.bytes.substr(12);
  std::string path = write("music.dat", host);
  ASSERT_EQ(aud_play_at(path.c_str(), 0, 1000, static_cast<int32_t>(member.size())), -1);
  EXPECT_EQ(play_out(), with_padding(song.values, 8192));
  EXPECT_NE(log().find("AUD: a data size beyond the file in '" + path + "'"), std::string::npos);
}

TEST_F(Aud, ALoopThatCannotReopenItsFileStops) {
  aud_writer::Song song = mono_song(2000);
  std::string path = write("gone.aud", song.bytes);
  ASSERT_EQ(aud_play_at(path.c_str(), 1, 0), -1);
  remove(path.c_str());
  EXPECT_EQ(aud_poll(), 1);  // the song, from the open file
  EXPECT_EQ(aud_poll(), 1);  // the padding
  EXPECT_EQ(aud_poll(), -1);
  EXPECT_TRUE(FakeSound::last().stopped);
  EXPECT_EQ(aud_active(), 0);
  EXPECT_NE(log().find("AUD: cannot open '" + path + "' again to loop it"), std::string::npos);
}

// Damaged songs: every one plays what is sound in it, or nothing, and ends;
// none reads outside its file (the sanitizer build watches the reads).
struct Damage {
  const char *what;
  std::string bytes;
  const char *logged;  // the log line's fault, or null when none is due
};

std::string with_word(std::string b, size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; i++) b[at + i] = static_cast<char>(value >> (8 * i));
  return b;
}

TEST_F(Aud, DamagedSongsEndCleanly) {
  aud_writer::Song song = mono_song(3000, 300);
  aud_writer::Song stereo =
      aud_writer::encode(8000, aud_writer::tone(3000, 200, 8000, 5000), aud_writer::tone(3000, 100, 8000, 5000), 301);
  std::string empty_chunk = song.bytes;
  empty_chunk.insert(song.chunk_at[1], std::string("\0\0\0\0\xAF\xDE\0\0", 8));
  empty_chunk = with_word(empty_chunk, 2, static_cast<uint32_t>(empty_chunk.size() - 12), 4);
  std::vector<Damage> cases = {
      {"rate 0", with_word(song.bytes, 0, 0, 2), "a sample rate of 0"},
      {"no header", "", "a header cut short"},
      {"half a header", song.bytes.substr(0, 7), "a header cut short"},
      {"data size beyond the file", with_word(song.bytes, 2, 0x7FFFFFF0, 4), "a data size beyond the file"},
      {"data size of all ones", with_word(song.bytes, 2, 0xFFFFFFFF, 4), "a data size beyond the file"},
      {"first chunk claims 65535 bytes", with_word(song.bytes, song.chunk_at[0], 0xFFFF, 2),
       "a chunk larger than the data left"},
      {"last chunk claims more", with_word(song.bytes, song.chunk_at.back(), 4000, 2),
       "a chunk larger than the data left"},
      {"stereo chunk claims more", with_word(stereo.bytes, stereo.chunk_at[1], 60000, 2),
       "a chunk larger than the data left"},
      {"data size ends in a chunk header", with_word(song.bytes, 2, static_cast<uint32_t>(song.chunk_at[2] - 12 + 5), 4),
       "a chunk header cut short"},
      {"an empty chunk", empty_chunk, nullptr},
      {"data size 0", with_word(song.bytes, 2, 0, 4), nullptr},
  };
  // Cut at many places: in the header, in chunk headers, in chunk data.
  for (size_t cut : std::vector<size_t>{12, 13, 15, 19, 20, 100, song.chunk_at[1] + 1, song.chunk_at[1] + 7,
                                       song.chunk_at[1] + 8, song.chunk_at[2] + 3, song.bytes.size() - 1})
    cases.push_back({"truncated", song.bytes.substr(0, cut), "a data size beyond the file"});
  for (size_t cut = 20; cut < stereo.bytes.size(); cut += 97)
    cases.push_back({"stereo truncated", stereo.bytes.substr(0, cut), "a data size beyond the file"});

  int n = 0;
  for (const Damage &c : cases) {
    for (int loop : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.bytes.size()) + (loop ? " looping" : ""));
      FakeSound::install();
      std::string name = "damaged" + std::to_string(n++) + ".aud";
      std::string path = write(name, c.bytes);
      if (aud_play_at(path.c_str(), loop, 0) == -1) {
        int polls = 0;
        while (polls < 20 && aud_poll() != -1) polls++;
        if (!loop) {
          EXPECT_LT(polls, 20) << "the song does not end";
        }
        for (const Values &b : FakeSound::buffers) EXPECT_EQ(b.size(), FakeSound::last().stereo ? 16384u : 8192u);
        EXPECT_FALSE(FakeSound::guard_broken);
      } else {
        EXPECT_TRUE(FakeSound::buffers.empty());
      }
      aud_stop();
      std::string line = std::string("AUD: ") + (c.logged ? c.logged : "") + " in '" + path + "'";
      if (c.logged) {
        EXPECT_NE(log().find(line), std::string::npos) << line;
      } else {
        EXPECT_EQ(log().find("'" + path + "'"), std::string::npos);
      }
    }
  }
}

TEST_F(Aud, AnEmptyChunkIsPassedOver) {
  aud_writer::Song song = mono_song(3000, 300);
  std::string bytes = song.bytes;
  bytes.insert(song.chunk_at[1], std::string("\0\0\0\0\xAF\xDE\0\0", 8));
  bytes = with_word(bytes, 2, static_cast<uint32_t>(bytes.size() - 12), 4);
  ASSERT_EQ(aud_play_at(write("empty.aud", bytes).c_str(), 0, 0), -1);
  EXPECT_EQ(play_out(), with_padding(song.values, 8192));
}

TEST_F(Aud, ATruncatedSongPlaysTheChunksItHas) {
  aud_writer::Song song = mono_song(3000, 300);
  // Cut inside the third chunk's data: two whole chunks and part of one.
  size_t cut = song.chunk_at[2] + 8 + 100;
  ASSERT_EQ(aud_play_at(write("cut.aud", song.bytes.substr(0, cut)).c_str(), 0, 0), -1);
  Values got = play_out();
  Values sound(song.values.begin(), song.values.begin() + 2 * 300 * 2 + 200);
  EXPECT_EQ(got, with_padding(sound, 8192));
}

TEST(AudDecoder, TheStepRuleHoldsItsRanges) {
  AUD_CHANNEL c{32000, 88};
  EXPECT_EQ(aud_decode_nibble(&c, 7), 0xFFFF);  // 32767 with the top bit inverted
  EXPECT_EQ(c.predictor, 32767);
  EXPECT_EQ(c.step_index, 88);
  c = {-32000, 88};
  EXPECT_EQ(aud_decode_nibble(&c, 15), 0x0000);
  EXPECT_EQ(c.predictor, -32768);
  c = {0, 0};
  // Step 7: 7 >> 3 = 0, plus 7 >> 2 = 1 for bit 0; the index stays at 0.
  EXPECT_EQ(aud_decode_nibble(&c, 1), 0x8001);
  EXPECT_EQ(c.step_index, 0);
  EXPECT_EQ(aud_decode_nibble(&c, 4), 0x8001 + 7);  // 0 + 7, index to 2
  EXPECT_EQ(c.step_index, 2);
}

}  // namespace
