/*
 * Runs a statement, with each :name parameter replaced by a quoted literal, and presents the
 * result as fields over a current row. Open describes the columns and builds TFields that read
 * current_ and stream_; it then keeps the ResultSet for forward-only streaming or copies every row
 * into a RowStore, and Fetch advances current_ from whichever holds the rows. As a
 * TConnectionClient the query closes when its connection closes and forgets it when it is
 * destroyed. Subclasses hook in through AfterOpen.
 */
#include "access/MyQuery.h"

#include "access/Escape.h"
#include "access/MySQLError.h"
#include "access/SqlParams.h"
#include "platform/AsciiText.h"

namespace db {
TMyQuery::TMyQuery(TMyConnection* connection) { SetConnection(connection); }

TMyQuery::~TMyQuery() {
  Close();
  if (connection_) connection_->RemoveClient(this);
}

void TMyQuery::SetConnection(TMyConnection* connection) {
  // Setting the same connection again leaves an open dataset open.
  if (connection == connection_) return;
  // Rows of the old session must go before the pointer changes.
  Close();
  if (connection_) connection_->RemoveClient(this);
  connection_ = connection;
  if (connection_) connection_->AddClient(this);
}

void TMyQuery::SetSQL(std::string sql) {
  Close();
  sql_ = std::move(sql);
  SyncParams();
}

void TMyQuery::SyncParams() {
  std::vector<std::pair<std::string, TParam>> params;
  // The list is rebuilt in statement order; a value set earlier survives only when a name matching
  // it without regard to case is still in the SQL, so :ID set to "5" carries over to :id.
  for (std::string& name : ParamNames(sql_)) {
    TParam value;
    for (auto& [old, p] : params_)
      if (platform::SameTextAscii(old, name)) value = p;
    params.emplace_back(std::move(name), value);
  }
  params_ = std::move(params);
}

TParam& TMyQuery::ParamByName(std::string_view name) {
  for (auto& [n, p] : params_)
    if (platform::SameTextAscii(n, name)) return p;
  throw MySQLError(CR_UNKNOWN_ERROR, "Parameter '" + std::string(name) + "' not found");
}

TMyConnection& TMyQuery::RequireConnection() const {
  if (!connection_) throw MySQLError(CR_UNKNOWN_ERROR, "Connection is not defined");
  if (!connection_->Connected()) connection_->Open();
  return *connection_;
}

std::string TMyQuery::BoundSQL() const {
  if (params_.empty()) return sql_;
  // The quoting follows the session's NO_BACKSLASH_ESCAPES state, so the connection must already
  // be open; callers go through RequireConnection first.
  const bool backslashes = !connection_->GetIConnection().session().NoBackslashEscapes();
  return BindParams(sql_, [&](std::string_view name) {
    for (const auto& [n, p] : params_) {
      if (!platform::SameTextAscii(n, name)) continue;
      // A parameter never set, or cleared, becomes NULL, as does a name with no entry.
      if (!p.Value()) return std::string("NULL");
      std::string literal;
      AppendQuotedLiteral(literal, *p.Value(), backslashes);
      return literal;
    }
    return std::string("NULL");
  });
}

void TMyQuery::Open() {
  if (active_) return;
  TMyConnection& connection = RequireConnection();
  Session& session = connection.GetIConnection().session();
  std::unique_ptr<ResultSet> result = session.Query(BoundSQL(), UniDirectional);
  // A statement that returns no rows is refused here; ExecSQL is the call for those.
  if (!result) throw MySQLError(CR_UNKNOWN_ERROR, "The statement returned no result set");

  const TFieldOptions options{connection.Options.UseUnicode, FieldsAsString, session.MaxBytesPerChar()};
  const std::vector<ColumnDef>& columns = result->Columns();
  descs_.clear();
  descs_.reserve(columns.size());
  for (size_t i = 0; i < columns.size(); ++i)
    descs_.push_back(DescribeColumn(columns[i], static_cast<int>(i), options));
  fields_.clear();
  fields_.reserve(descs_.size());
  // Fields keep pointers into descs_, which is filled completely before this loop; they also read
  // current_ and stream_, so they follow every Fetch.
  for (const TMySQLFieldDesc& d : descs_) fields_.emplace_back(&d, &current_, &stream_, options.UseUnicode);

  if (UniDirectional) {
    if (SpoolFolder) result->SpoolLargeValues(*SpoolFolder);
    stream_ = std::move(result);
  } else {
    // Every row is copied, so the ResultSet is freed at the end of Open; rowValues_ holds the
    // views of one row at a time.
    rows_ = RowStore(columns.size());
    while (const FieldValue* row = result->Fetch()) rows_.Append(row);
    rowValues_.resize(columns.size());
  }
  active_ = true;
  recNo_ = 0;
  eof_ = false;
  // The first row is loaded at once; an empty result leaves recNo_ 0 and eof_ true.
  Fetch();
  AfterOpen();
}

void TMyQuery::Fetch() {
  if (stream_) {
    current_ = stream_->Fetch();
  } else if (static_cast<size_t>(recNo_) < rows_.RowCount()) {
    rows_.Row(static_cast<size_t>(recNo_), rowValues_.data());
    current_ = rowValues_.data();
  } else {
    current_ = nullptr;
  }
  // recNo_ counts rows delivered, so it is 1 on the first row and stays put at the end.
  if (current_)
    ++recNo_;
  else
    eof_ = true;
}

void TMyQuery::Close() {
  stream_.reset();
  rows_ = RowStore();
  current_ = nullptr;
  active_ = false;
  eof_ = true;
  recNo_ = 0;
}

void TMyQuery::ExecSQL() {
  Close();
  TMyConnection& connection = RequireConnection();
  // Any result the statement returns is discarded.
  connection.GetIConnection().session().Query(BoundSQL(), false);
}

void TMyQuery::First() {
  if (!active_) throw MySQLError(CR_UNKNOWN_ERROR, "Dataset is not open");
  // Already on the first row (recNo_ 1), or an empty result (recNo_ 0 with eof_), needs no work.
  if (recNo_ <= 1 && (recNo_ == 1 || eof_)) return;
  // A stream cannot rewind once it is past its first row.
  if (stream_) throw MySQLError(CR_UNKNOWN_ERROR, "A forward-only dataset cannot go back to its first row");
  recNo_ = 0;
  eof_ = false;
  Fetch();
}

void TMyQuery::Next() {
  // Does nothing when closed or at the end.
  if (!active_ || eof_) return;
  Fetch();
}

int TMyQuery::RecordCount() const { return stream_ ? 0 : static_cast<int>(rows_.RowCount()); }

TField* TMyQuery::FindField(std::string_view name) {
  for (TField& f : fields_)
    if (platform::SameTextAscii(f.FieldName(), name)) return &f;
  return nullptr;
}

TField& TMyQuery::FieldByName(std::string_view name) {
  if (TField* f = FindField(name)) return *f;
  throw MySQLError(CR_UNKNOWN_ERROR, "Field '" + std::string(name) + "' not found");
}

TKeyAndDataFields TMyQuery::GetKeyAndDataFields() const {
  TKeyAndDataFields r;
  for (const TMySQLFieldDesc& d : descs_) {
    // Columns with no table name, such as computed expressions, are left out of both lists.
    if (d.TableName.empty()) continue;
    r.DataFieldDescs.push_back(&d);
    if (d.FFlags & kPriKeyFlag) r.KeyFieldDescs.push_back(&d);
  }
  return r;
}

bool TMyQuery::Locate(std::string_view column, std::string_view value) {
  if (!active_) return false;
  if (stream_) throw MySQLError(CR_UNKNOWN_ERROR, "A forward-only dataset cannot locate rows");
  TField& field = FieldByName(column);
  const size_t n = rows_.RowCount();
  // Each row is loaded into rowValues_ in turn, so field reads the candidate row through current_.
  for (size_t i = 0; i < n; ++i) {
    rows_.Row(i, rowValues_.data());
    current_ = rowValues_.data();
    // NULL never matches; the comparison is on the server's bytes, ignoring ASCII case only.
    if (!field.IsNull() && platform::SameTextAscii(field.ServerBytes(), value)) {
      recNo_ = static_cast<int>(i) + 1;
      eof_ = false;
      return true;
    }
  }
  // Not found: the current row stays where it was.
  if (recNo_ > 0 && static_cast<size_t>(recNo_) <= n)
    rows_.Row(static_cast<size_t>(recNo_) - 1, rowValues_.data());
  else
    current_ = nullptr;
  return false;
}

}  // namespace db
