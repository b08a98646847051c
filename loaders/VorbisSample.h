// An OXM file's samples are Ogg Vorbis streams (ModPlug's compressed XM).
// They are decoded through libvorbisfile, opened at run time so that a song
// without one starts without it, from the bytes the loader's bounded reader
// took from the file: the decoder reads a span in memory and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Decodes the Ogg Vorbis stream in `bytes` into `points`, at most
// `maxPoints` of them, at full 16-bit width; a stream of several channels is
// their average, as the sample plays in one voice. False, with `why` saying
// why in words that follow "cannot be decoded: ", when the stream cannot be
// read or this build has no decoder.
bool DecodeVorbis(const uint8_t *bytes, size_t size, uint32_t maxPoints, std::vector<int16_t> &points,
                  std::string &why);
