// The real songs of the shared corpus the tracker-rules benchmarks play, per
// format: complete pieces (no feature tests), of every size the corpus has.
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace bench {

// The paths of the songs of `format` ("MOD", "S3M", "XM", "IT") that are there.
inline std::vector<std::string> TrackerSongs(const std::string &format) {
  static const char *const kMod[] = {"m__blue_damage.mod", "m__cant.mod",      "p__flowerpower.mod",
                                     "m__crystals.mod",    "m__pennylane.mod", "m__GAMEMUSIC.mod",
                                     "m__sll7.mod",        "p__space_traveller_2.mod", "m__lind.mod"};
  static const char *const kS3m[] = {"m__mm2flash.s3m", "m__inside_out.s3m", "p__data_jack.s3m"};
  static const char *const kXm[] = {"m__rhino_sting.xm",      "m__JUHO_-_Ihana_paiva.xm",
                                    "p__roadblas.xm",         "m__ZALZA_-_Tekilla_groove.xm",
                                    "m__xyce-dans_la_rue.xm", "m__grass_near_the_house.xm",
                                    "m__dontyou.xm",          "m__MRHPx-HBTN_LUCiFER.xm"};
  std::vector<std::string> paths;
  const auto add = [&paths](const char *file) {
    const std::string path = std::string(QAV_CORPUS_DIR) + "/" + file;
    if (std::ifstream(path)) paths.push_back(path);
  };
  if (format == "MOD") for (const char *f : kMod) add(f);
  if (format == "S3M") for (const char *f : kS3m) add(f);
  if (format == "XM") for (const char *f : kXm) add(f);
  // No real IT song is in the corpus yet: libxmp's 60 IT test files (short
  // pieces full of envelopes, new note actions and loops) stand in.
  if (format == "IT") {
    std::ifstream list(std::string(QAV_CORPUS_DIR) + "/../peertests/tests.tsv");
    for (std::string line; std::getline(list, line);) {
      const size_t a = line.find('\t'), b = line.find('\t', a + 1);
      if (a == std::string::npos || b == std::string::npos || line.compare(a + 1, b - a - 1, "IT") != 0) continue;
      size_t field = b;
      for (int skip = 0; skip < 2 && field != std::string::npos; skip++) field = line.find('\t', field + 1);
      if (field == std::string::npos) continue;
      const size_t end = line.find('\t', field + 1);
      const std::string module = line.substr(field + 1, end - field - 1);
      const std::string path = std::string(QAV_CORPUS_DIR) + "/../peertests/" + module;
      if (std::ifstream(path)) paths.push_back(path);
    }
  }
  return paths;
}

}  // namespace bench
