#pragma once
// One table's script in the run folder, written under a temporary name and renamed when whole;
// a failure keeps the partial script as ".sql.incompleto" (".sql.zst.incompleto" compressed).
#include <string>

#include "dump/MyDump.h"
#include "dump/Stream.h"
#include "run/Definitions.h"
#include "run/RunTypes.h"
#include "runfiles/ScriptFile.h"
#include "runfiles/Sha256.h"

namespace run {

// The one end of a table's script, for the one-connection and the parallel run alike.
// A script whose rows are all written: the stream closed (a lost write throws), its size and the
// hashes recorded, and the script given its name. Throws when any of it fails.
void CommitScript(dump::TFileStream& stream, runfiles::ScriptFile& file, runfiles::Sha256& sha,
                  const std::string& rowDigest, TableOutcome& outcome);

// A script that failed: what is complete still reaches the file, the partial script is kept as
// ".incompleto", and the failure is told on the script's name rather than its temporary one.
// A null stream: the script's file was never made.
void KeepIncompleteScript(dump::TFileStream* stream, runfiles::ScriptFile& file, TableOutcome& outcome);

// The table's CREATE TABLE into the outcome, read on the connection that read its rows (whose
// snapshot transaction holds the definition from then on); a view's comes with the other
// objects. Never throws: a failure is kept in definitionProblem.
void ReadTableDefinition(DefinitionReader& reader, bool isView, TableOutcome& outcome);

// Never throws for a failure of the table itself: the outcome says what happened.
TableOutcome WriteTableScript(dump::TMyDump& dump, const std::string& runFolder, const std::u16string& table,
                              bool compressed = false);

}  // namespace run
