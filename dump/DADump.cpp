/*
 * Runs a dump backup and the processor base that writes it. BackupToFile wraps BackupToStream,
 * which wraps RunBackup. Each layer sets its own state (file folder, stream, piece) and clears it
 * on success and on failure, so the component is idle again after any backup. RunBackup resets the
 * counters, holds a counted connection for the run and hands the work to the processor.
 * ProcessBackup writes the header, the settings prologue, the objects and the epilogue, depending
 * on which part of the script is asked for. Lines go to the stream as ANSI text with CR LF, or
 * into SQL when no stream is set.
 */
#include "dump/DADump.h"

#include "platform/CodePages.h"
#include "platform/TextEncoding.h"

namespace dump {
namespace {

// The folder part of a path ("." for a bare name); either slash separates on Windows.
std::string FolderOf(const std::string& path) {
#ifdef _WIN32
  const size_t slash = path.find_last_of("/\\");
#else
  const size_t slash = path.rfind('/');
#endif
  if (slash == std::string::npos) return ".";
  // "/a" gives "/", "a/b" gives "a".
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

}  // namespace

std::vector<std::u16string_view> SplitLines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  size_t start = 0;
  // The loop runs one step past the end so that a last line without a break is still taken; that
  // step adds only a non-empty line. "a\nb\n" gives "a" and "b", "\n" gives one empty line, and ""
  // gives none.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != u'\n') continue;
    std::u16string_view line = text.substr(start, i - start);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    if (i < text.size() || !line.empty()) lines.push_back(line);
    start = i + 1;
  }
  return lines;
}

TDumpSettings& TDADumpOptions::Settings() { return FOwner->Settings(); }
const TDumpSettings& TDADumpOptions::Settings() const { return FOwner->Settings(); }

void TDADumpOptions::Assign(const TDADumpOptions& source) {
// Each setting named in TARVIX_DA_DUMP_OPTIONS is copied. Both objects are views, so this writes
// from the source's owner into this owner's settings.
#define TARVIX_DA_COPY(name, type, def) Settings().name = source.Settings().name;
  TARVIX_DA_DUMP_OPTIONS(TARVIX_DA_COPY)
#undef TARVIX_DA_COPY
}

// --- processor

void TDADumpProcessor::UnknownProp(int32_t prop) { throw EAssertionFailed(std::to_string(prop)); }

// UnknownProp never returns, so every identifier fails here; derived processors must override
// these to accept any.
bool TDADumpProcessor::SetProp(int32_t prop, const TPropValue&) { UnknownProp(prop); }
bool TDADumpProcessor::GetProp(int32_t prop, TPropValue&) { UnknownProp(prop); }

void TDADumpProcessor::WriteTextLine(std::u16string_view text) {
  if (TStream* s = FOwner->Stream()) {
    std::string bytes = platform::Utf16ToAnsi(text);
    bytes += "\r\n";
    s->WriteBuffer(bytes.data(), bytes.size());
  } else {
    FOwner->SQL.emplace_back(text);
  }
}

void TDADumpProcessor::ValidateQuery(std::u16string_view query) {
  // A query applies to one table's rows only, so it is refused when more than one table is named.
  if (!query.empty() && FOwner->Tables().size() > 1)
    throw EDAError("To execute BackupQuery TableNames must have not more than one table");
}

void TDADumpProcessor::ProcessBackup(std::u16string_view query) {
  query = TrimText(query);
  ValidateQuery(query);
  FOwner->SQL.clear();
  const TScriptPart part = FOwner->Piece().part;
  // Header and prologue go out only with Whole or Head, and the epilogue only with Whole or Tail;
  // any other part gets the objects alone.
  const bool head = part == TScriptPart::Whole || part == TScriptPart::Head;
  if (head && FOwner->Options().GenerateHeader()) {
    const std::u16string header = FOwner->HeaderText();
    for (std::u16string_view line : SplitLines(header)) WriteTextLine(line);
  }
  if (head) WriteSettingsPrologue();
  DumpObjects(query);
  if (part == TScriptPart::Whole || part == TScriptPart::Tail) WriteSettingsEpilogue();
}

std::unique_ptr<db::TMyQuery> TDADumpProcessor::MakeDataQuery() {
  auto q = std::make_unique<db::TMyQuery>(FOwner->Connection());
  q->UniDirectional = true;
  return q;
}

RowDigest& TDADumpProcessor::RowWritten() {
  // Both are reset at the start of RunBackup, so they count this backup only.
  ++FOwner->FRowsWritten;
  return FOwner->FDigest;
}

void TDADumpProcessor::SetLastFrame(const TTableFrame& frame) { FOwner->FFrame = frame; }

void TDADumpProcessor::EnsureDataQuery() {
  // A kept query is bound again, because SetConnection may have changed the connection since it
  // was made.
  if (!FQuery)
    FQuery = MakeDataQuery();
  else
    FQuery->SetConnection(FOwner->Connection());
}

std::u16string TDADumpProcessor::QuoteIdentifier(std::u16string_view name) {
  return TMySQLInfo::QuoteIdentifier(name, FOwner->Options().QuoteNames());
}

void TDADumpProcessor::ReportProgress(const std::u16string& objectName, int32_t objectNum, int32_t objectCount,
                                      int32_t percent) {
  if (FOwner->OnBackupProgress) FOwner->OnBackupProgress(FOwner, objectName, objectNum, objectCount, percent);
}

void TDADumpProcessor::StopWhenAsked() const {
  if (FOwner->StopCheck && FOwner->StopCheck()) throw EDAStopped();
}

// --- component

TDADump::TDADump() = default;

TDADump::~TDADump() {
  // The processor's queries go before the connection reference does.
  FProcessor.reset();
  // Undoes the AddClient made in SetConnection.
  if (FConnection) FConnection->RemoveClient(this);
}

void TDADump::SetConnection(db::TMyConnection* connection) {
  // Setting the same connection again would otherwise register this client twice.
  if (connection == FConnection) return;
  if (FConnection) FConnection->RemoveClient(this);
  FConnection = connection;
  if (FConnection) FConnection->AddClient(this);
}

// The base component has no text form of the table list; the list setters below are the way in.
std::u16string TDADump::TableNames() const { throw EAssertionFailed("TableNames"); }
void TDADump::SetTableNames(std::u16string_view) { throw EAssertionFailed("TableNames"); }

void TDADump::SetTableNamesList(std::vector<std::u16string> names) {
  FTables.clear();
  // Empty names are dropped, and each name is taken as a table with an empty database part.
  for (std::u16string& n : names)
    if (!n.empty()) FTables.push_back({u"", std::move(n)});
}

// The base has no processor class, so EnsureProcessor fails unless a derived component overrides
// both.
bool TDADump::IsDumpProcessorClass(const TDADumpProcessor&) const { throw EAssertionFailed("DumpProcessorClass"); }
std::unique_ptr<TDADumpProcessor> TDADump::CreateDumpProcessor() { throw EAssertionFailed("DumpProcessorClass"); }

void TDADump::AttachProcessor(std::unique_ptr<TDADumpProcessor> processor) {
  if (processor.get() != FProcessor.get()) FProcessor = std::move(processor);
}

std::unique_ptr<TDADumpOptions> TDADump::MakeOptions() { return std::make_unique<TDADumpOptions>(this); }

void TDADump::AcquireConnection() {
  if (!FConnection) throw EDAError("Connection is not defined");
  FConnection->ConnectCounted();
}

void TDADump::ReleaseConnection() {
  if (FConnection) FConnection->ReleaseCounted();
}

void TDADump::EnsureProcessor() {
  // A processor is kept only while it fits the class; otherwise the old one is destroyed before
  // the new one is created.
  if (FProcessor && IsDumpProcessorClass(*FProcessor)) return;
  FProcessor.reset();
  AttachProcessor(CreateDumpProcessor());
}

void TDADump::RunBackup(std::u16string_view query) {
  // Reset before anything can fail, so RowsWritten, Digest and Warnings describe this backup even
  // when it stops part of the way.
  FRowsWritten = 0;
  FDigest = RowDigest();
  Warnings.clear();
  // This is acquired outside the try: if acquiring fails there is nothing to release, and every
  // successful acquire is released exactly once.
  AcquireConnection();
  try {
    EnsureProcessor();
    FProcessor->ProcessBackup(query);
  } catch (...) {
    ReleaseConnection();
    throw;
  }
  ReleaseConnection();
}

void TDADump::BackupToStream(TStream& stream, std::u16string_view query) {
  // The stream is set only for this call, so a later Backup() writes into SQL again.
  FStream = &stream;
  try {
    RunBackup(query);
  } catch (...) {
    FStream = nullptr;
    throw;
  }
  FStream = nullptr;
}

void TDADump::BackupToFile(const std::string& fileName, std::u16string_view query) {
  TFileStream file(fileName);
  // The file's disk has room for the script, and so for any one of its rows.
  FFileFolder = FolderOf(fileName);
  try {
    BackupToStream(file, query);
  } catch (...) {
    FFileFolder.clear();
    // Closing may throw as well; that failure is swallowed so the backup's own exception
    // propagates.
    try {
      file.Close();  // what is complete still reaches the file
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
  FFileFolder.clear();
  file.Close();
}

void TDADump::Backup() { RunBackup(u""); }

void TDADump::BackupPieceToStream(TStream& stream, const TScriptPiece& piece) {
  if (FTables.size() != 1) throw EAssertionFailed("a script piece is of one table");
  // Cleared on both paths so a later backup writes the whole script, not this piece.
  FPiece = piece;
  try {
    BackupToStream(stream);
  } catch (...) {
    FPiece = {};
    throw;
  }
  FPiece = {};
}

}  // namespace dump
