/*
 * Runs a MySQL data backup for the dump component reached through FOwner. ProcessBackup binds the
 * connection, character set and codec, plus a line writer when the owner has a stream, and then
 * hands over to TDADumpProcessor::ProcessBackup. DumpTablesAndViews lists the tables and passes
 * each to DumpObject. DumpObject writes a table as a head that counts its rows, then the rows,
 * then a tail, either all at once or as separate pieces whose frame carries the plan and the count
 * from the head to the later pieces. Rows go out as one INSERT each or as extended multi-row
 * statements, in the connection's character set.
 */
#include "dump/MyServices.h"

#include <algorithm>
#include <cctype>
#include <type_traits>

#include "dump/FloatProbe.h"
#include "dump/Percent.h"
#include "dump/SessionTimeZone.h"
#include "dump/TableCatalogue.h"
#include "platform/CodePages.h"
#include "platform/TextEncoding.h"

namespace dump {
namespace {

// The size budget at which WriteRowsExtended closes a statement and starts the next one.
constexpr int64_t kExtendedStatementSize = 16384;

// Goes through unsigned char, as std::tolower requires for bytes above 0x7F.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Any alternative converts, so a nonzero integer or byte is true.
bool ToBool(const TPropValue& v) {
  return std::visit([](auto x) { return static_cast<bool>(x); }, v);
}
// A bool gives 0 or 1, and a byte widens.
int32_t ToInt(const TPropValue& v) {
  return std::visit([](auto x) { return static_cast<int32_t>(x); }, v);
}

// Values travel as Booleans, 32-bit integers and the insert kind's ordinal byte.
template <typename T>
T FromProp(const TPropValue& v) {
  // An insert kind may arrive as any alternative; only its low byte is kept before the cast.
  if constexpr (std::is_same_v<T, bool>)
    return ToBool(v);
  else if constexpr (std::is_same_v<T, TMyInsertType>)
    return static_cast<TMyInsertType>(static_cast<uint8_t>(ToInt(v)));
  else
    return static_cast<T>(ToInt(v));
}
// There is one overload per option type used in TARVIX_MY_DUMP_OPTIONS, so an option of a new type
// needs its own. The insert kind goes out as the uint8_t alternative.
inline TPropValue ToProp(bool v) { return v; }
inline TPropValue ToProp(int32_t v) { return v; }
inline TPropValue ToProp(TMyInsertType v) { return static_cast<uint8_t>(v); }

// The rows of one table are read with these record-set settings, set back afterwards.
class FieldsAsStringScope {
 public:
  // The destructor sets FieldsAsString to false rather than to its earlier value, and it also runs
  // when an exception leaves the scope.
  FieldsAsStringScope(db::TMyQuery& q, bool on) : q_(q) { q_.FieldsAsString = on; }
  ~FieldsAsStringScope() { q_.FieldsAsString = false; }

 private:
  db::TMyQuery& q_;
};

}  // namespace

// --- settings

bool TCustomMyDumpProcessor::SetProp(int32_t prop, const TPropValue& value) {
  // The cases are generated from the flag and option lists, so a repeated identifier becomes a
  // duplicate case label and fails to compile. Writing a flag sets or clears only that kind in
  // Objects. An identifier in neither list goes to UnknownProp.
  TDumpSettings& s = FOwner->Settings();
  switch (prop) {
#define TARVIX_SET_FLAG(kind, id)       \
  case id:                              \
    s.Objects.Set(kind, ToBool(value)); \
    return true;
    TARVIX_DUMP_OBJECT_FLAGS(TARVIX_SET_FLAG)
#undef TARVIX_SET_FLAG
#define TARVIX_SET_OPTION(name, type, def, id) \
  case id:                                     \
    s.name = FromProp<type>(value);            \
    return true;
    TARVIX_MY_DUMP_OPTIONS(TARVIX_SET_OPTION)
#undef TARVIX_SET_OPTION
    default:
      UnknownProp(prop);
  }
}

// Mirrors SetProp: flags come back as bool, and options come back through ToProp.
bool TCustomMyDumpProcessor::GetProp(int32_t prop, TPropValue& value) {
  const TDumpSettings& s = FOwner->Settings();
  switch (prop) {
#define TARVIX_GET_FLAG(kind, id)     \
  case id:                            \
    value = s.Objects.Contains(kind); \
    return true;
    TARVIX_DUMP_OBJECT_FLAGS(TARVIX_GET_FLAG)
#undef TARVIX_GET_FLAG
#define TARVIX_GET_OPTION(name, type, def, id) \
  case id:                                     \
    value = ToProp(s.name);                    \
    return true;
    TARVIX_MY_DUMP_OPTIONS(TARVIX_GET_OPTION)
#undef TARVIX_GET_OPTION
    default:
      UnknownProp(prop);
  }
}

// --- lines and encodings

std::string TCustomMyDumpProcessor::ToServer(std::u16string_view text) const {
  // Encode gives no value for text the character set cannot hold. The error then names the text,
  // as UTF-8, and the charset.
  if (std::optional<std::string> bytes = FCodec->Encode(text)) return *std::move(bytes);
  throw EDAError("\"" + platform::Utf16ToUtf8(text) + "\" cannot be sent in the connection's character set " +
                 FCodec->Charset());
}

std::u16string TCustomMyDumpProcessor::FromServer(std::string_view bytes) const { return FCodec->Decode(bytes); }

// With a stream the line goes through FLines, which ProcessBackup builds for exactly that case.
// Otherwise the line is added whole to the owner's SQL list.
void TCustomMyDumpProcessor::WriteTextLine(std::u16string_view text) {
  if (FOwner->Stream())
    FLines->WriteText(text);
  else
    FOwner->SQL.emplace_back(text);
}

// Non-null only when there is a stream and the script is not Unicode. Only then are the row
// buffers and the query's large-value folder told to spill.
TStream* TCustomMyDumpProcessor::SpillStream() const {
  // A Unicode script converts each line whole; the list of lines (no stream) keeps them whole.
  return FUseUnicode ? nullptr : FOwner->Stream();
}

// Bytes go to the stream as they are. For the line list they are decoded first: as UTF-8 under
// Unicode, and by the codec otherwise.
void TCustomMyDumpProcessor::WriteByteLine(std::string_view bytes) {
  if (FOwner->Stream())
    FLines->WriteBytes(bytes);
  else
    WriteTextLine(FUseUnicode ? platform::Utf8ToUtf16(bytes) : FCodec->Decode(bytes));
}

void TCustomMyDumpProcessor::ProcessBackup(std::u16string_view query) {
  db::TMyConnection& connection = *FOwner->Connection();
  FIConnection = &connection.GetIConnection();
  // FCharset, chosen next, is the character set SET NAMES names. When it is empty, the prologue
  // and epilogue leave out their character set lines.
  FUseUnicode = connection.Options.UseUnicode;
  // Under UseUnicode the connection speaks utf8mb4; naming utf8 (three bytes at most) in SET NAMES
  // would turn every four-byte character into '?' on replay.
  FCharset = FUseUnicode ? FIConnection->FUsedCharset : Lower(connection.Options.Charset);
  // FLines is built from *FCodec, so it is cleared before the codec is replaced and built again
  // afterwards. With no stream it stays empty.
  FLines.reset();
  FCodec.emplace(FIConnection->FUsedCharset);
  if (TStream* s = FOwner->Stream()) {
    FLines.emplace(*s, *FCodec, FUseUnicode, FCharset);
    // The mark opens the whole script: a later piece continues it.
    const TScriptPart part = FOwner->Piece().part;
    if (part == TScriptPart::Whole || part == TScriptPart::Head) FLines->WriteMark();
  }
  TDADumpProcessor::ProcessBackup(query);
}

// Any non-empty query is refused after the base checks, which is why DumpObject ignores its query
// argument.
void TCustomMyDumpProcessor::ValidateQuery(std::u16string_view query) {
  TDADumpProcessor::ValidateQuery(query);
  if (!query.empty()) throw EDAError("Backing up a query is not supported: name the tables in TableNames");
}

// Each session variable is saved before it is changed. WriteSettingsEpilogue tests the same
// conditions, so every saved value is restored: the foreign key and mode lines first, the
// character set lines last.
void TCustomMyDumpProcessor::WriteSettingsPrologue() {
  if (!FCharset.empty()) {
    WriteTextLine(u"/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;");
    WriteTextLine(u"/*!40101 SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS */;");
    WriteTextLine(u"/*!40101 SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION */;");
    WriteTextLine(u"/*!40101 SET NAMES " + platform::AnsiToUtf16(FCharset) + u" */;");
  }
  if (Backs(TMyDumpObject::doTables) || Backs(TMyDumpObject::doData) || Backs(TMyDumpObject::doViews)) {
    WriteTextLine(u"/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;");
    // Literals written without backslash escapes must be read back the same way.
    if (FIConnection->FNeedBackslashes)
      WriteTextLine(u"/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;");
    else
      WriteTextLine(
          u"/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES' */;");
  }
}

void TCustomMyDumpProcessor::WriteSettingsEpilogue() {
  if (Backs(TMyDumpObject::doTables) || Backs(TMyDumpObject::doData) || Backs(TMyDumpObject::doViews)) {
    WriteTextLine(u"/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;");
    WriteTextLine(u"/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;");
  }
  if (!FCharset.empty()) {
    WriteTextLine(u"/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;");
    WriteTextLine(u"/*!40101 SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS */;");
    WriteTextLine(u"/*!40101 SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;");
  }
}

// --- objects

void TCustomMyDumpProcessor::DumpObjects(std::u16string_view query) {
  // Every kind other than data is refused before any query is made. FQuery may still be null when
  // that throw comes first, hence the check in the catch. The close after the block relies on
  // EnsureDataQuery having made FQuery.
  try {
    if (Backs(TMyDumpObject::doTables) || Backs(TMyDumpObject::doViews) || Backs(TMyDumpObject::doTriggers) ||
        Backs(TMyDumpObject::doStoredProcs))
      throw EDAError(
          "Only table data can be written: table and view structure, triggers and routines are not supported");
    EnsureDataQuery();
    if (Backs(TMyDumpObject::doTables) || Backs(TMyDumpObject::doData) || Backs(TMyDumpObject::doViews))
      DumpTablesAndViews(query);
  } catch (...) {
    if (FQuery) FQuery->Close();
    throw;
  }
  FQuery->Close();
}

void TCustomMyDumpProcessor::DumpTablesAndViews(std::u16string_view query) {
  // The engine query is reused from run to run; it is closed and bound to the owner's current
  // connection.
  if (!FQueryView) {
    FQueryView = std::make_unique<db::TMyQuery>(FOwner->Connection());
  } else {
    FQueryView->Close();
    FQueryView->SetConnection(FOwner->Connection());
  }
  std::vector<TObjectEntry> list;
  const bool quoteNames = FOwner->Options().QuoteNames();
  // Named tables keep their database. Otherwise every table of the current database is listed with
  // an empty database. Each entry carries its name as the script will write it, quoted according
  // to QuoteNames.
  if (!FOwner->Tables().empty()) {
    for (const TObjectName& t : FOwner->Tables()) list.push_back({t, TMySQLInfo::QualifiedName(t, quoteNames), false});
  } else {
    for (const std::string& n : FOwner->Connection()->GetTableNames()) {
      TObjectName t{u"", FromServer(n)};
      list.push_back({t, TMySQLInfo::QualifiedName(t, quoteNames), false});
    }
  }
  try {
    // A piece is of a table its caller knows to be one.
    const bool whole = FOwner->Piece().part == TScriptPart::Whole;
    // Views are told apart only for a whole script. In pieces, every entry counts as a table.
    if (whole)
      for (TObjectEntry& e : list) e.isView = ObjectIsView(e, list);
    const auto count = static_cast<int32_t>(list.size());
    // Tables go first, then views, and each pass is skipped when its kinds are not backed up. The
    // index i keeps the entry's place in the whole list, for progress.
    for (const bool views : {false, true}) {
      if (views ? !Backs(TMyDumpObject::doViews) : !(Backs(TMyDumpObject::doTables) || Backs(TMyDumpObject::doData)))
        continue;
      for (int32_t i = 0; i < count; ++i) {
        if (list[i].isView != views) continue;
        StopWhenAsked();
        if (whole) ReportProgress(list[i].name, i, count, 0);
        DumpObject(query, list[i], i, count);
      }
    }
  } catch (...) {
    FQueryView->Close();
    FQuery->Close();
    throw;
  }
  FQueryView->Close();
  FQuery->Close();
}

bool TCustomMyDumpProcessor::ObjectIsView(const TObjectEntry& entry, const std::vector<TObjectEntry>& list) {
  db::TMyConnection& connection = *FOwner->Connection();
  // Servers with a major version below 5 have no views. A known-view set from the owner answers
  // for names without a database, with no query.
  if (connection.ServerMajorVersion() < 5 || entry.object.name.empty()) return false;
  if (const std::set<std::u16string>* views = FOwner->KnownViews(); views && entry.object.database.empty())
    return views->count(entry.object.name) != 0;
  // One status query serves every later entry of the run. It opens for the first asking entry's
  // database, limited to the listed names when tables were named, and stays open until
  // DumpTablesAndViews closes it.
  if (!FQueryView->Active()) {
    const std::u16string database =
        entry.object.database.empty() ? platform::Utf8ToUtf16(connection.CurrentDatabase()) : entry.object.database;
    std::vector<std::string> names;
    if (!FOwner->Tables().empty())
      for (const TObjectEntry& e : list) names.push_back(ToServer(e.object.name));
    FQueryView->SetSQL(TableStatusSQL(connection, ToServer(TMySQLInfo::QuoteIdentifier(database, false)), names));
    FQueryView->Open();
  }
  // A name not found in the status rows counts as a table. A view is a row whose Engine is null or
  // empty.
  if (!FQueryView->Locate("Name", ToServer(entry.object.name))) return false;
  const db::TField& engine = FQueryView->FieldByName("Engine");
  return engine.IsNull() || engine.AsBytes().empty();
}

// For example, itReplaceInto with UseDelayedIns gives "REPLACE DELAYED INTO ". itInsert and any
// value not listed take the default branch.
std::u16string TCustomMyDumpProcessor::StatementKeyword() const {
  switch (Settings().InsertType) {
    case TMyInsertType::itInsertIgnore:
      return Settings().UseDelayedIns ? u"INSERT DELAYED IGNORE INTO " : u"INSERT IGNORE INTO ";
    case TMyInsertType::itReplaceInto:
      return Settings().UseDelayedIns ? u"REPLACE DELAYED INTO " : u"REPLACE INTO ";
    default:
      return Settings().UseDelayedIns ? u"INSERT DELAYED INTO " : u"INSERT INTO ";
  }
}

// A missing database means the current one.
TTablePlan TCustomMyDumpProcessor::ReadTablePlan(const TObjectEntry& entry) {
  db::TMyConnection& connection = *FOwner->Connection();
  const std::u16string database =
      entry.object.database.empty() ? platform::Utf8ToUtf16(connection.CurrentDatabase()) : entry.object.database;
  const std::vector<TCatalogColumn> catalog =
      ReadCatalogColumns(connection, ToServer(database), ToServer(entry.object.name), *FCodec);
  // The float probe runs only for a table with at least one plain FLOAT column, once for each such
  // table, and its answer is passed to PlanTable.
  const bool plainFloat = std::any_of(catalog.begin(), catalog.end(), IsPlainFloat);
  return PlanTable(catalog, FIConnection->FUsedCharset, plainFloat && ServerPrintsFloatText(connection));
}

void TCustomMyDumpProcessor::DumpObject(std::u16string_view query, const TObjectEntry& entry, int32_t objectNum,
                                        int32_t objectCount) {
  (void)query;  // a query is refused by ValidateQuery
  // A view, or a run without data, writes nothing for the entry.
  if (!Backs(TMyDumpObject::doData) || entry.isView) return;
  const TScriptPiece& piece = FOwner->Piece();
  // A whole table reads rows only when COUNT(*) found some. A Head piece stores its frame for the
  // caller. Rows and Tail pieces take the frame from the piece, and Tail also takes the rows-read
  // total, so the count check spans pieces.
  switch (piece.part) {
    case TScriptPart::Whole: {
      const TTableFrame frame = WriteTableHead(entry, objectNum, objectCount);
      const int64_t rowsRead = frame.counted > 0 ? ReadTableRows(entry, objectNum, objectCount, frame, u"") : 0;
      WriteTableTail(entry, objectNum, objectCount, frame, rowsRead);
      break;
    }
    case TScriptPart::Head:
      SetLastFrame(WriteTableHead(entry, objectNum, objectCount));
      break;
    case TScriptPart::Rows:
      ReadTableRows(entry, objectNum, objectCount, PieceFrame(), piece.rowFilter);
      break;
    case TScriptPart::Tail:
      WriteTableTail(entry, objectNum, objectCount, PieceFrame(), piece.rowsRead);
      break;
  }
}

const TTableFrame& TCustomMyDumpProcessor::PieceFrame() const {
  const TTableFrame& frame = FOwner->Piece().frame;
  if (!frame.plan) throw EAssertionFailed("a rows or tail piece takes the frame its head piece found");
  return frame;
}

TTableFrame TCustomMyDumpProcessor::WriteTableHead(const TObjectEntry& entry, int32_t objectNum, int32_t objectCount) {
  const TDADumpOptions& options = FOwner->Options();
  const std::u16string& name = entry.name;
  // Output order: the optional comment, then TRUNCATE, then the time zone switch, then COUNT(*).
  // LOCK and DISABLE KEYS follow only for a table counted non-empty, matching the tail's test so
  // each is paired with its UNLOCK or ENABLE.
  if (options.GenerateHeader()) {
    const std::u16string comment = u"-- \r\n-- Dumping data for table " + name + u"\r\n-- \r\n\r\n";
    for (std::u16string_view line : SplitLines(comment)) WriteTextLine(line);
  }
  if (Truncates()) WriteTextLine(u"TRUNCATE TABLE " + name + u";");

  TTableFrame frame;
  // The plan is shared, so every copy of the frame, such as those pieces carry, uses the same
  // plan.
  frame.plan = std::make_shared<const TTablePlan>(ReadTablePlan(entry));
  // The script switches to UTC around the rows, matching the UTC session under which ReadTableRows
  // reads them.
  if (frame.plan->hasTimestamp) {
    WriteTextLine(u"/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;");
    WriteTextLine(u"/*!40103 SET TIME_ZONE='+00:00' */;");
  }

  FQuery->SetSQL(ToServer(u"SELECT COUNT(*) FROM " + name));
  FQuery->Open();
  // The count is taken before the rows are read, and WriteTableTail compares the two.
  frame.counted = FQuery->Fields(0).AsInteger();
  FQuery->Close();
  if (FOwner->Piece().part == TScriptPart::Whole) ReportProgress(name, objectNum, objectCount, 0);

  if (frame.counted > 0) {
    if (Locks()) WriteTextLine(u"LOCK TABLES " + name + u" WRITE;");
    if (Settings().DisableKeys) WriteTextLine(u"/*!40000 ALTER TABLE " + name + u" DISABLE KEYS */;");
  }
  return frame;
}

int64_t TCustomMyDumpProcessor::ReadTableRows(const TObjectEntry& entry, int32_t objectNum, int32_t objectCount,
                                              const TTableFrame& frame, std::u16string_view rowFilter) {
  const std::u16string& name = entry.name;
  const TTablePlan& plan = *frame.plan;
  const int64_t rowsBefore = FOwner->RowsWritten();
  std::optional<TUtcSession> utc;
  if (plan.hasTimestamp) utc.emplace(*FOwner->Connection());
  // The filter is appended right after the table name, so it must bring its own leading space, for
  // example u" WHERE id > 100".
  std::u16string sql = u"SELECT " + plan.selectList + u" FROM " + name;
  sql += rowFilter;
  FQuery->SetSQL(ToServer(sql));
  try {
    FieldsAsStringScope scope(*FQuery, Settings().FieldsAsString);
    // A large value waits in a file only where its line goes out in pieces as it is rendered.
    FQuery->SpoolFolder = SpillStream() ? std::optional(FOwner->LargeValueFolder()) : std::nullopt;
    FQuery->Open();
    WriteRows(name, objectNum, objectCount, frame.counted, plan);
  } catch (...) {
    FQuery->Close();  // frees the connection for the time zone's restoring
    throw;
  }
  // The next table's catalogue query, and the engine's question below, need the connection free.
  FQuery->Close();
  if (utc) utc->Restore();
  // Rows read is how much the owner's RowsWritten counter grew during this call.
  return FOwner->RowsWritten() - rowsBefore;
}

void TCustomMyDumpProcessor::WriteTableTail(const TObjectEntry& entry, int32_t objectNum, int32_t objectCount,
                                            const TTableFrame& frame, int64_t rowsRead) {
  const std::u16string& name = entry.name;
  // The count check and the closing lines apply only to a table counted non-empty, as their
  // opening lines did in WriteTableHead. A blank line also follows a TRUNCATE on its own.
  if (frame.counted > 0) {
    if (rowsRead != frame.counted) RowCountDiffers(entry, frame.counted, rowsRead);
    if (Settings().DisableKeys) WriteTextLine(u"/*!40000 ALTER TABLE " + name + u" ENABLE KEYS */;");
    if (Locks()) WriteTextLine(u"UNLOCK TABLES;");
    WriteTextLine(u"");
  } else if (Truncates()) {
    WriteTextLine(u"");
  }
  if (frame.plan->hasTimestamp) WriteTextLine(u"/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;");
  if (FOwner->Piece().part == TScriptPart::Whole) ReportProgress(name, objectNum, objectCount, 100);
}

void TCustomMyDumpProcessor::RowCountDiffers(const TObjectEntry& entry, int64_t counted, int64_t read) {
  const std::string message = "Table " + platform::Utf16ToUtf8(entry.name) + ": " + std::to_string(counted) +
                              " rows expected (COUNT(*)), " + std::to_string(read) + " rows read";
  // A mismatch on a transactional table is an error. On any other table it is recorded as a
  // warning and the backup goes on.
  if (TableIsTransactional(*FOwner->Connection(), ToServer(entry.object.database), ToServer(entry.object.name)))
    throw EDAError(message);
  FOwner->Warnings.push_back(message + " (the table is not transactional: its rows may have changed meanwhile)");
}

void TCustomMyDumpProcessor::WriteRows(const std::u16string& name, int32_t num, int32_t count, int64_t rowCount,
                                       const TTablePlan& plan) {
  std::vector<db::TField*> fields;
  // With an explicit list, the columns are the plan's first columnCount fields. Otherwise they are
  // the data fields the query reports, or every field when it reports none.
  if (plan.explicitList) {
    for (size_t i = 0; i < plan.columnCount; ++i) fields.push_back(&FQuery->Fields(i));
  } else {
    const db::TKeyAndDataFields keyAndData = FQuery->GetKeyAndDataFields();
    if (keyAndData.DataFieldDescs.empty())
      for (size_t i = 0; i < FQuery->FieldCount(); ++i) fields.push_back(&FQuery->Fields(i));
    else
      for (const db::TMySQLFieldDesc* d : keyAndData.DataFieldDescs) fields.push_back(&FQuery->Fields(d->FieldNo));
  }
  const TDADumpOptions& options = FOwner->Options();
  std::u16string head = StatementKeyword() + name;
  // With CompleteInsert the head names the columns, for example INSERT INTO t(id, `my col`) VALUES
  // when QuoteNames is off.
  if (options.CompleteInsert()) {
    head += u'(';
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i) head += u", ";
      head += TMySQLInfo::QuoteIdentifier(FromServer(fields[i]->FieldName()), options.QuoteNames());
    }
    head += u") VALUES";
  } else {
    head += u" VALUES";
  }
  // One renderer, set up from the plan's columns, serves both write modes.
  TValueRenderer renderer(*FIConnection, FUseUnicode, Settings().HexBlob);
  renderer.UsePlan(plan.columns, *FQuery);
  if (Settings().UseExtSyntax)
    WriteRowsExtended(name, num, count, rowCount, head, fields, renderer);
  else
    WriteRowsOneByOne(name, num, count, rowCount, head, fields, renderer);
}

void TCustomMyDumpProcessor::WriteRowsOneByOne(const std::u16string& name, int32_t num, int32_t count, int64_t rowCount,
                                               const std::u16string& head, const std::vector<db::TField*>& fields,
                                               TValueRenderer& renderer) {
  // The head in the connection's character set, like the values after it.
  const std::string headBytes = FCodec->EncodeOrReplace(head) + " (";
  // With n = 3 and 7 rows, BEGIN comes before rows 1, 4 and 7, and COMMIT after rows 3, 6 and 7;
  // this relies on RecNo counting from 1. An n of zero or less writes no transaction lines.
  const int64_t n = Settings().CommitBatchSize;
  TRowBuffer row;
  row.SpillTo(SpillStream());
  db::TMyQuery& q = *FQuery;
  while (!q.Eof()) {
    StopWhenAsked();
    const int64_t recNo = q.RecNo();
    // The percent and the digest both use the current row, so both are taken before Next.
    const int percent = RowPercent(recNo, rowCount);
    if (n > 0 && (recNo - 1) % n == 0) WriteTextLine(u"BEGIN;");
    row.Clear();
    // Each line is the head bytes and " (", then the values, then ");", for example INSERT INTO t
    // VALUES (1,'a');.
    row.Append(headBytes);
    renderer.AppendRowValues(fields, row);
    row.Append(");");
    WriteByteLine(row.View());
    renderer.AddRowToDigest(fields, RowWritten());
    q.Next();
    if (n > 0 && (recNo % n == 0 || q.Eof())) WriteTextLine(u"COMMIT;");
    ReportProgress(name, num, count, percent);
  }
}

void TCustomMyDumpProcessor::WriteRowsExtended(const std::u16string& name, int32_t num, int32_t count, int64_t rowCount,
                                               const std::u16string& head, const std::vector<db::TField*>& fields,
                                               TValueRenderer& renderer) {
  // Here CommitBatchSize only switches transactions on. Each statement gets its own BEGIN and
  // COMMIT, whatever the batch size.
  const bool batches = Settings().CommitBatchSize > 0;
  TRowBuffer row;
  row.SpillTo(SpillStream());
  db::TMyQuery& q = *FQuery;
  bool startsStatement = true;
  int64_t size = 0;
  while (!q.Eof()) {
    StopWhenAsked();
    const int percent = RowPercent(q.RecNo(), rowCount);
    if (startsStatement) {
      if (batches) WriteTextLine(u"BEGIN;");
      WriteTextLine(head);
      // The size counts the head in UTF-16 units and each row in bytes, with 2 added per line.
      size = static_cast<int64_t>(head.size()) + 2;
      startsStatement = false;
    }
    row.Clear();
    row.Append(" (");
    renderer.AppendRowValues(fields, row);
    row.Append(')');
    renderer.AddRowToDigest(fields, RowWritten());  // before Next: the fields hold this row's values until then
    q.Next();
    const auto length = static_cast<int64_t>(row.Length());
    size += length + 2;
    // A statement ends at the last row, or once the size exceeds the budget minus twice this row's
    // length. With a 30-unit head and 100-byte rows the size runs 32, 134, 236 and so on, and the
    // statement closes once it passes 16184. The ';' and any COMMIT then end this row's line, and
    // the next row starts a new head.
    if (q.Eof() || size > kExtendedStatementSize - 2 * length) {
      row.Append(';');
      if (batches) row.Append("\r\nCOMMIT;");
      startsStatement = true;
    } else {
      row.Append(',');
    }
    WriteByteLine(row.View());
    ReportProgress(name, num, count, percent);
  }
}

}  // namespace dump
