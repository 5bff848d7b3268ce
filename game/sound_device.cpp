// The sound calls through the graphics library's mixer and audio streams.
#include "game/sound_device.h"

#include <allegro.h>

namespace {

// Thin adapters give Allegro's sample and stream calls the signatures of the device table; the
// stream travels as an untyped pointer and is cast back in each call. Samples play with the loop
// flag 0, so they end by themselves.
void allegro_play_sample(const SAMPLE *sample, int volume, int pan, int frequency) {
  play_sample(sample, volume, pan, frequency, 0);
}

void *allegro_stream_create(int frames, int stereo, int rate, int volume, int pan) {
  return play_audio_stream(frames, 16, stereo, rate, volume, pan);
}

unsigned short *allegro_stream_buffer(void *stream) {
  return static_cast<unsigned short *>(get_audio_stream_buffer(static_cast<AUDIOSTREAM *>(stream)));
}

void allegro_stream_release(void *stream) { free_audio_stream_buffer(static_cast<AUDIOSTREAM *>(stream)); }

void allegro_stream_stop(void *stream) { stop_audio_stream(static_cast<AUDIOSTREAM *>(stream)); }

// Allegro sets volume per voice, so the change goes to the voice that the stream plays on.
void allegro_stream_volume(void *stream, int volume) {
  voice_set_volume(static_cast<AUDIOSTREAM *>(stream)->voice, volume);
}

}  // namespace

const SOUND_DEVICE allegro_sound_device = {allegro_play_sample,   allegro_stream_create,
                                           allegro_stream_buffer, allegro_stream_release,
                                           allegro_stream_stop,   allegro_stream_volume};
// A writable copy: replacing its entries leaves the constant table intact to restore from.
SOUND_DEVICE sound_device = allegro_sound_device;
