// Compares a stitched capture with the truth it should equal, row for row.
//
//   e2e_rows_compare <saved.rgba> <truth.rgba> <width>
//
// Both files are raw RGBA rows of <width> pixels. The capture may begin below the truth's first row (its
// first frame came after the view had moved a little): it is lined up at the truth row where its first rows
// fit best. Prints "start <truth row> saved <rows> expected <truth rows from start> equal <rows equal>"
// and, on a second line, the first runs of rows that differ ("differ a-b ...").
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <saved.rgba> <truth.rgba> <width>\n", argv[0]);
    return 2;
  }
  const std::vector<unsigned char> saved = read_all(argv[1]);
  const std::vector<unsigned char> truth = read_all(argv[2]);
  const std::size_t row = std::strtoul(argv[3], nullptr, 10) * 4;
  if (row == 0 || saved.size() % row != 0 || truth.size() % row != 0 || saved.empty() || truth.empty()) {
    std::fprintf(stderr, "sizes do not fit rows of %zu bytes: %zu and %zu bytes\n", row, saved.size(), truth.size());
    return 2;
  }
  const std::size_t saved_rows = saved.size() / row;
  const std::size_t truth_rows = truth.size() / row;
  const auto same = [&](std::size_t s, std::size_t t) {
    return std::memcmp(saved.data() + s * row, truth.data() + t * row, row) == 0;
  };

  // Where the first 64 rows of the capture fit best, searching the first half of the truth.
  const std::size_t probe = saved_rows < 64 ? saved_rows : 64;
  std::size_t start = 0, best = 0;
  for (std::size_t t = 0; t + probe <= truth_rows && t <= truth_rows / 2; ++t) {
    std::size_t equal = 0;
    for (std::size_t i = 0; i < probe; ++i) equal += same(i, t + i);
    if (equal > best) best = equal, start = t;
    if (best == probe) break;
  }

  const std::size_t expected = truth_rows - start;
  std::size_t equal = 0;
  std::string runs;
  int shown = 0;
  for (std::size_t i = 0; i < saved_rows && start + i < truth_rows; ++i) {
    if (same(i, start + i)) {
      ++equal;
      continue;
    }
    std::size_t end = i;
    while (end + 1 < saved_rows && start + end + 1 < truth_rows && !same(end + 1, start + end + 1)) ++end;
    if (shown++ < 6) runs += " " + std::to_string(i) + "-" + std::to_string(end);
    i = end;
  }
  std::printf("start %zu saved %zu expected %zu equal %zu\ndiffer%s\n", start, saved_rows, expected, equal,
              runs.c_str());
  return 0;
}
