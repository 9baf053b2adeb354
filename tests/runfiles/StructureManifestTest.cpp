/*
 * Round-trips a structure manifest through SerializeStructure and ParseStructure, and checks that
 * parsing refuses manifests whose file lists or objects break its rules. Sample builds one valid
 * manifest: two files under the same folder, one table and one event with a status. Each refusal
 * case spoils one field of a fresh copy, serializes it, and expects std::runtime_error from
 * parsing.
 */
#include <gtest/gtest.h>

#include <functional>

#include "runfiles/StructureManifest.h"

namespace {

using runfiles::StructureKind;

// A hash of 64 hex digits, the length the parser accepts; the short-hash case shows that fewer are
// refused.
const std::string kSha(64, 'a');

runfiles::StructureManifest Sample() {
  runfiles::StructureManifest s;
  s.characterSet = "latin1";
  s.collation = "latin1_swedish_ci";
  s.files = {{"estrutura/tabelas.sql", 10, kSha}, {"estrutura/eventos.sql", 20, kSha}};
  s.objects = {{StructureKind::Table, "clientes", "estrutura/tabelas.sql", ""},
               {StructureKind::Event, "limpeza", "estrutura/eventos.sql", "DISABLED"}};
  s.problems = {"procedure p: hidden"};
  return s;
}

TEST(StructureManifest, reads_back_what_it_writes) {
  const runfiles::StructureManifest back = runfiles::ParseStructure(runfiles::SerializeStructure(Sample()), "m");
  EXPECT_EQ(back.collation, "latin1_swedish_ci");
  ASSERT_EQ(back.files.size(), 2u);
  EXPECT_EQ(back.files[1].bytes, 20u);
  ASSERT_NE(back.Find(StructureKind::Event, "limpeza"), nullptr);
  EXPECT_EQ(back.Find(StructureKind::Event, "limpeza")->status, "DISABLED");
  // Find matches kind and name together, so the event named limpeza is found while a view named
  // clientes is not, though a table of that name exists.
  EXPECT_EQ(back.Find(StructureKind::View, "clientes"), nullptr);
  EXPECT_EQ(back.problems, Sample().problems);
}

TEST(StructureManifest, refuses_files_outside_its_folder_and_objects_of_no_listed_file) {
  // Each case changes only what its label says; where it moves a file, the object of that file
  // moves too, so only the folder rule breaks and not the rule that each object belongs to a
  // listed file.
  const std::pair<const char*, std::function<void(runfiles::StructureManifest&)>> cases[] = {
      {"a way out", [](auto& s) { s.files[0].file = s.objects[0].file = "estrutura/../../etc/x.sql"; }},
      {"another folder", [](auto& s) { s.files[0].file = s.objects[0].file = "outra/tabelas.sql"; }},
      {"the folder itself", [](auto& s) { s.files[0].file = s.objects[0].file = "estrutura/"; }},
      {"a file listed twice", [](auto& s) { s.files[1].file = s.files[0].file; }},
      {"an object of no listed file", [](auto& s) { s.objects[0].file = "estrutura/outro.sql"; }},
      {"an event without a status", [](auto& s) { s.objects[1].status = ""; }},
      {"a short hash", [](auto& s) { s.files[0].sha256 = "abc"; }},
  };
  for (const auto& [what, spoil] : cases) {
    runfiles::StructureManifest s = Sample();
    spoil(s);
    EXPECT_THROW(runfiles::ParseStructure(runfiles::SerializeStructure(s), "m"), std::runtime_error) << what;
  }
  // Hand-written JSON whose fields are all valid except for one unknown key, so the parser is
  // shown to refuse keys it does not know rather than ignore them.
  EXPECT_THROW(runfiles::ParseStructure(R"({"folder":"estrutura","characterSet":"a","collation":"b","files":[],)"
                                        R"("objects":[],"extra":1})",
                                        "m"),
               std::runtime_error);
}

}  // namespace
