// Subsongs per module beside libopenmpt's and libxmp's (its sequences):
// one line per file with the three counts and each subsong's length, and
// a closing tally of the files where the counts agree. Run by hand:
//
//   build/bench/subsong_count ../shared/corpus/*
//
// Our counts are those of the tracker rules (the classic rules play no
// jumps, so their subsongs are only the stretches behind end markers).
#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qav/qav.h"

namespace {

std::vector<char> ReadFile(const char *path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void AppendLength(std::string &lengths, int subsong, double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%.1f", subsong ? "," : "", seconds);
  lengths += text;
}

// Our subsongs and their lengths; -1 where the file does not load.
int OurCount(const std::vector<char> &bytes, const char *path, std::string &lengths) {
  const qav_option tracker[] = {{QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER}};
  qav_module *m = qav_module_create(bytes.data(), bytes.size(), path, tracker, 1, nullptr, nullptr, nullptr);
  if (!m) return -1;
  const int count = qav_module_subsongs(m);
  for (int s = 0; s < count; s++) {
    qav_module_select_subsong(m, s);
    AppendLength(lengths, s, qav_module_duration_seconds(m));
  }
  qav_module_destroy(m);
  return count;
}

int OpenmptCount(const std::vector<char> &bytes, std::string &lengths) {
  openmpt_module *m = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, nullptr, nullptr);
  if (!m) return -1;
  const int count = openmpt_module_get_num_subsongs(m);
  for (int s = 0; s < count; s++) {
    openmpt_module_select_subsong(m, s);
    AppendLength(lengths, s, openmpt_module_get_duration_seconds(m));
  }
  openmpt_module_destroy(m);
  return count;
}

int XmpCount(const std::vector<char> &bytes, std::string &lengths) {
  xmp_context c = xmp_create_context();
  int count = -1;
  if (xmp_load_module_from_memory(c, bytes.data(), long(bytes.size())) == 0) {
    xmp_module_info info;
    xmp_get_module_info(c, &info);
    count = info.num_sequences;
    for (int s = 0; s < count; s++) AppendLength(lengths, s, info.seq_data[s].duration / 1000.0);
    xmp_release_module(c);
  }
  xmp_free_context(c);
  return count;
}

}  // namespace

int main(int argc, char **argv) {
  int files = 0, withOpenmpt = 0, withXmp = 0, several = 0;
  std::printf("%-40s %5s %8s %5s  lengths (ours | libopenmpt | libxmp)\n", "file", "ours", "openmpt", "xmp");
  for (int i = 1; i < argc; i++) {
    const std::vector<char> bytes = ReadFile(argv[i]);
    std::string ours, mpt, xmp;
    const int a = OurCount(bytes, argv[i], ours);
    if (a < 0) continue;
    const int b = OpenmptCount(bytes, mpt), c = XmpCount(bytes, xmp);
    std::string name = argv[i];
    name = name.substr(name.find_last_of('/') + 1);
    std::printf("%-40s %5d %8d %5d  %s | %s | %s\n", name.c_str(), a, b, c, ours.c_str(), mpt.c_str(), xmp.c_str());
    files++;
    withOpenmpt += a == b;
    withXmp += a == c;
    several += a > 1 || b > 1 || c > 1;
  }
  std::printf("%d files; %d with more than one subsong somewhere; counts agree with libopenmpt on %d, with libxmp on %d\n",
              files, several, withOpenmpt, withXmp);
  return 0;
}
