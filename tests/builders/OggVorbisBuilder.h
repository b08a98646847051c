// Encodes points to an Ogg Vorbis stream in memory through libvorbisenc, so
// that a test or a fuzz seed holds an OXM sample made in code. Only where
// libvorbisenc's headers are (QAV_WITH_VORBISENC).
#pragma once

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace oggbuilder {

// `points` at `rate` Hz, one channel, at Vorbis quality `quality` (-0.1 to 1).
inline std::vector<uint8_t> EncodeMono(const std::vector<int16_t> &points, long rate = 44100, float quality = 0.4f) {
  std::vector<uint8_t> out;
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, 1, rate, quality) != 0) {
    vorbis_info_clear(&info);
    return out;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);
  const auto append = [&out](const ogg_page &page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
  };
  ogg_packet header, commentPacket, codebooks;
  vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codebooks);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &commentPacket);
  ogg_stream_packetin(&stream, &codebooks);
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) != 0) append(page);

  const size_t chunk = 1024;
  size_t at = 0;
  bool ended = false;
  while (!ended) {
    const size_t n = std::min(chunk, points.size() - at);
    ended = n == 0;  // writing no points ends the stream
    float **buffer = vorbis_analysis_buffer(&dsp, int(n));
    for (size_t i = 0; i < n; i++) buffer[0][i] = float(points[at + i]) / 32768.0f;
    vorbis_analysis_wrote(&dsp, int(n));
    at += n;
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) append(page);
      }
    }
  }
  while (ogg_stream_flush(&stream, &page) != 0) append(page);
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

// An OXM sample's bytes: the length it had before compression (in bytes,
// 16-bit points), then the stream.
inline std::vector<uint8_t> OxmSampleBytes(const std::vector<int16_t> &points) {
  const uint32_t bytes = uint32_t(points.size() * 2);
  std::vector<uint8_t> out = {uint8_t(bytes), uint8_t(bytes >> 8), uint8_t(bytes >> 16), uint8_t(bytes >> 24)};
  const std::vector<uint8_t> stream = EncodeMono(points);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

}  // namespace oggbuilder
