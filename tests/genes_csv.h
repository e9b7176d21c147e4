// genes_csv.h: a large matrix made in memory, the same for every benchmark and test that
// needs one, so that their figures speak of the same chart.
#pragma once

#include <cstdio>
#include <random>
#include <string>

// `rows` gene-like names (GENE00000, ...) over `columns` samples of pseudo-random whole
// values in [-3000, 3000).
inline std::string genesCSV(int rows, int columns) {
  std::string csv = "ID";
  for (int c = 0; c < columns; ++c) csv += ",Sample" + std::to_string(c + 1);
  unsigned state = 7;
  for (int r = 0; r < rows; ++r) {
    char name[16];
    std::snprintf(name, sizeof name, "\nGENE%05d", r);
    csv += name;
    for (int c = 0; c < columns; ++c) {
      state = state * 1103515245 + 12345;
      csv += "," + std::to_string(int((state >> 8) % 6000) - 3000);
    }
  }
  return csv + "\n";
}

// `rows` rows in three noisy patterns over 8 columns, as real data has them: clustering them
// takes a while. `seed` picks the noise.
inline std::string patternCSV(int rows, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise;
  std::string csv = "id,a,b,c,d,e,f,g,h\n";
  char cell[32];
  for (int r = 0; r < rows; ++r) {
    csv += "r" + std::to_string(r);
    for (int c = 0; c < 8; ++c) {
      std::snprintf(cell, sizeof cell, ",%.3f", noise(random) + (c % 3 == r % 3 ? 3 : 0));
      csv += cell;
    }
    csv += '\n';
  }
  return csv;
}
