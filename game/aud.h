// AUD music: IMA ADPCM songs, mono or stereo, streamed chunk by chunk into
// one audio stream of the sound device (game/sound_device.h). One song plays
// at a time; everything runs in the game's thread, from the music poll.
#pragma once
#include <cstdint>

#define AUD_BUFFER_FRAMES 8192
#define AUD_HEADER_SIZE 12
#define AUD_CHUNK_HEADER_SIZE 8
#define AUD_IMA_ADPCM 99

// The ADPCM state of one channel.
struct AUD_CHANNEL {
  int predictor;   // -32768..32767
  int step_index;  // 0..88
};

// Stops any song, then starts the AUD data that lies at `origin` in the file
// (0 for a file of its own), reading at most `length` bytes from there (-1:
// to the end of the file). -1 when the song plays, 0 when it cannot.
int aud_play_at(const char *path, int loop, int32_t origin, int32_t length = -1);
// Feeds the stream: -1 when no song plays (or it has just ended), 0 when the
// stream needs nothing yet, 1 when a buffer was filled.
int aud_poll(void);
// Clamps the volume to 0..255, keeps it for new streams and applies it to
// the playing one.
void aud_set_volume(int volume);
void aud_stop(void);

// 1 while a song plays; the kept volume.
int aud_active(void);
int aud_volume(void);

// Decodes one nibble (0..15) for the channel by the IMA ADPCM rule; the
// output is the new predictor as an unsigned 16-bit sample.
unsigned short aud_decode_nibble(AUD_CHANNEL *channel, int nibble);
