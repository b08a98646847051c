// Stereo placement of a channel: 0 is hard left, 255 hard right, 128 the
// middle. Loaders fill a song's channel pans with these; stereo rendering is
// the only reader.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint8_t kPanLeft = 0;
constexpr uint8_t kPanCentre = 128;
constexpr uint8_t kPanRight = 255;

// Trackers that store pans as 0..15: spread over the full range, so 0 and 15
// land on the hard sides. Larger values are taken as 15.
inline uint8_t PanFromNibble(uint8_t value) { return uint8_t((value > 15 ? 15 : value) * 17); }

// Left, right, left, right ...: the placement of formats that store none.
inline uint8_t AlternatingPan(unsigned channel) { return channel % 2 ? kPanRight : kPanLeft; }

// The Amiga's hardware order: left, right, right, left, repeating.
inline uint8_t AmigaPan(unsigned channel) { return (channel % 4 == 1 || channel % 4 == 2) ? kPanRight : kPanLeft; }

// A song channel's pan; channels the song holds no pan for alternate.
inline uint8_t ChannelPanOf(const std::vector<uint8_t> &pans, unsigned channel) {
  return channel < pans.size() ? pans[channel] : AlternatingPan(channel);
}
