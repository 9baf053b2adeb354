/*
 * Turns a table's script into steps for the replay, passed one by one to emit. The steps are rows
 * (single lines, joined INSERT batches or LOAD batches), session statements, and a final step that
 * carries only the bytes read. Every statement is judged by ScriptScreen as it is read, so a
 * refusal throws at that point in the script. The two batchers hold rows until their limits; their
 * callbacks stamp each step with firstLine and the reader's position. At most one batcher holds
 * rows at a time, because adding to one flushes the other and any other statement flushes both.
 */
#include "replay/ScriptSteps.h"

#include "replay/ByteSource.h"
#include "replay/InsertBatcher.h"
#include "replay/InsertLine.h"
#include "replay/LoadBatcher.h"
#include "replay/ScriptScreen.h"
#include "replay/StatementKind.h"
#include "replay/StatementReader.h"

namespace restore {

void MakeSteps(const ReplayJob& job, const std::string& charset, const ServerLimits& limits, const StepOptions& options,
               const std::atomic<bool>& cancel, const std::function<void(Step&&)>& emit) {
  ScriptScreen screen(RulesFor(job.table, job.nameInScript, charset, limits.version), limits.backslashEscapes);
  StatementReader reader(OpenScript(job.path, job.key.get()), limits.backslashEscapes, limits.maxStatement);
  // Set when a batcher's row count becomes 1, so each batched step names the script line its first
  // row came from.
  uint64_t firstLine = 0;  // of the rows the batcher holds
  InsertBatcher batcher(options.joinLimit, [&](std::string& sql, uint64_t rows) {
    Step step;
    step.kind = Step::Kind::Rows;
    step.sql = std::move(sql);
    step.rows = rows;
    step.joined = rows > 1;
    step.line = firstLine;
    // The reader's position when the batch goes out, which may lie past the batch's last line.
    step.storedBytes = reader.StoredBytesRead();
    emit(std::move(step));
  });
  // Declared before the loader so that it outlives it; rows go to the loader only when
  // options.load is set.
  LoadTable noTable;
  LoadBatcher loader(options.load ? *options.load : noTable, options.loadLimit,
                     [&](std::string& statement, std::string& content, uint64_t rows) {
                       Step step;
                       step.kind = Step::Kind::Load;
                       step.sql = std::move(statement);
                       step.data = std::move(content);
                       step.rows = rows;
                       step.joined = true;
                       step.line = firstLine;
                       step.storedBytes = reader.StoredBytesRead();
                       emit(std::move(step));
                     });
  // Rows go out in the script's order, whichever way they go.
  auto flush = [&] {
    batcher.Flush();
    loader.Flush();
  };
  Statement s;
  while (reader.Next(s)) {
    // Stops between statements by throwing ReplayCancelled, so whatever a batcher still holds is
    // not emitted.
    if (cancel.load(std::memory_order_relaxed)) throw ReplayCancelled();
    const StatementVerdict verdict = screen.Check(s);
    switch (verdict.kind) {
      case StatementKind::Refused:
        throw std::runtime_error(RefusalText(job.path, s, verdict.why));
      case StatementKind::Rows:
        if (options.join || options.load) {
          // A line that parses neither way falls through and is sent as it stands.
          if (const std::optional<InsertLine> line = ParseInsertLine(s)) {
            if (options.load && loader.Takes(line->head)) {
              batcher.Flush();
              loader.Add(*line, screen.BackslashEscapes());
              if (loader.Rows() == 1) firstLine = s.line;
              break;
            }
            if (options.join) {
              loader.Flush();
              batcher.Add(*line);
              // The line started a statement (the batcher sent what it held before it, if anything).
              if (batcher.Rows() == 1) firstLine = s.line;
              break;
            }
          }
        }
        // Rows held by a batcher go out first, so this line follows them in script order.
        flush();
        emit(Step{Step::Kind::Rows,
                  std::string(s.text),
                  verdict.rows,
                  false,
                  s.line,
                  false,
                  true,
                  reader.StoredBytesRead(),
                  {}});
        break;
      case StatementKind::Session: {
        flush();
        // The reader switches mode only for a statement that sets sql_mode, and the step carries
        // the mode the statements after it are read in.
        const bool setsMode = SetsSqlMode(s.text);
        if (setsMode) reader.SetBackslashEscapes(screen.BackslashEscapes());
        emit(Step{Step::Kind::Session,
                  std::string(s.text),
                  0,
                  false,
                  s.line,
                  setsMode,
                  screen.BackslashEscapes(),
                  reader.StoredBytesRead(),
                  {}});
        break;
      }
      case StatementKind::Transaction:
      case StatementKind::Lock:
      case StatementKind::Keys:
      // These statements are not emitted; they only flush the rows held before them.
      case StatementKind::Empties:
        flush();
        break;
    }
  }
  // Thrown before the last flush, so the rows a cut script still holds in a batcher are never
  // emitted.
  if (std::string missing = screen.MissingClosingLines(); !missing.empty())
    throw std::runtime_error("\"" + job.path + "\": " + missing);
  flush();
  // The end step carries only the total of stored bytes read.
  Step end;
  end.storedBytes = reader.StoredBytesRead();
  emit(std::move(end));
}

}  // namespace restore
