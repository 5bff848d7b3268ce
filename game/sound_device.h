// The library calls that make sound: one-shot samples and the music stream.
// Everything that plays goes through this table, so tests and tools that
// have no sound card can put their own calls in its place.
#pragma once

struct SAMPLE;

struct SOUND_DEVICE {
  // Plays the sample once: volume and pan 0..255, frequency in thousandths
  // of the sample's own (1000 = unchanged).
  void (*play_sample)(const SAMPLE *sample, int volume, int pan, int frequency);
  // A stream of `frames` sample frames per buffer, 16 bits, unsigned; null
  // when it cannot be made.
  void *(*stream_create)(int frames, int stereo, int rate, int volume, int pan);
  // The next buffer to fill (frames times channels values), or null when the
  // stream still has enough.
  unsigned short *(*stream_buffer)(void *stream);
  // Hands the filled buffer back.
  void (*stream_release)(void *stream);
  void (*stream_stop)(void *stream);
  void (*stream_volume)(void *stream, int volume);
};

// The library's own calls.
extern const SOUND_DEVICE allegro_sound_device;
// The calls in use; allegro_sound_device at start.
extern SOUND_DEVICE sound_device;
