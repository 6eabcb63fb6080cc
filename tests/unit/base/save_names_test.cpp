/*
 * Checks add_missing_extension against a table: a typed save path gets the chosen filter's first
 * extension appended only when its last path component does not already end in an extension
 * offered by any filter, matched without regard to case.
 */
#include <gtest/gtest.h>

#include "base/save_names.hpp"

namespace morvane {
namespace {

// One row of the table: the path as typed, the extensions of the filter the user chose, and the
// path that must be saved.
struct NameCase {
  const char* typed;
  std::vector<std::string> chosen;
  const char* saved;
};

class SaveNames : public ::testing::TestWithParam<NameCase> {};

// Every filter the dialog offers; a filter's first extension is the one appended, so the jpg/jpeg
// row gives shot.jpg.
const std::vector<std::vector<std::string>> kJpegAndPng = {{"jpg", "jpeg"}, {"png"}};

TEST_P(SaveNames, AddsTheChosenFiltersExtensionOnlyWhenTheNameHasNone) {
  const NameCase& c = GetParam();
  // An empty chosen list has no extension to add, so the typed path comes back unchanged.
  EXPECT_EQ(add_missing_extension(c.typed, c.chosen, kJpegAndPng), c.saved);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaveNames,
    ::testing::Values(NameCase{"/home/u/Desktop/shot", {"png"}, "/home/u/Desktop/shot.png"},
                      NameCase{"/home/u/Desktop/shot.png", {"png"}, "/home/u/Desktop/shot.png"},
                      NameCase{"/home/u/Desktop/shot.PNG", {"png"}, "/home/u/Desktop/shot.PNG"},
                      // an extension of another offered filter is the user's choice
                      NameCase{"/home/u/Desktop/shot.jpeg", {"png"}, "/home/u/Desktop/shot.jpeg"},
                      NameCase{"/home/u/Desktop/shot", {"jpg", "jpeg"}, "/home/u/Desktop/shot.jpg"},
                      // the dots of the default name's time are no extension
                      NameCase{"/p/Screenshot 2026-03-14 at 09.26.53", {"png"}, "/p/Screenshot 2026-03-14 at 09.26.53.png"},
                      NameCase{"/p/notes.txt", {"png"}, "/p/notes.txt.png"},
                      NameCase{"/p/.hidden", {"png"}, "/p/.hidden.png"},
                      NameCase{"/p.d/name", {"png"}, "/p.d/name.png"},
                      NameCase{"/p/name", {}, "/p/name"}));

}  // namespace
}  // namespace morvane
