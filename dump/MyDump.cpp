/*
 * Implements the MySQL dump component: its options view, its processor, the factory hooks the base
 * class calls and the script header. Options() casts FOptions to TMyDumpOptions, which holds as
 * long as FOptions is the object MakeOptions made. CreateDumpProcessor and IsDumpProcessorClass
 * agree on TMyDumpProcessor, so the base class can make the processor and recognise it. Table
 * names pass through TMySQLInfo in both directions, and HeaderText reads the live connection, so
 * it needs one.
 */
#include "dump/MyDump.h"

#include <ctime>

#include "platform/LocalTime.h"
#include "platform/TextEncoding.h"

namespace dump {

// --- options

TMyDumpOptions::TMyDumpOptions(TMyDump* owner) : TDADumpOptions(owner), FOwner(owner) {}

// The base options are copied first. The MySQL fields are copied only when the source is also a
// MySQL options view, so assigning from another server's options leaves them as they were.
void TMyDumpOptions::Assign(const TDADumpOptions& source) {
  TDADumpOptions::Assign(source);
  if (const auto* my = dynamic_cast<const TMyDumpOptions*>(&source)) {
#define TARVIX_MY_COPY(name, type, def, prop) Settings().name = my->Settings().name;
    TARVIX_MY_DUMP_OPTIONS(TARVIX_MY_COPY)
#undef TARVIX_MY_COPY
  }
}

// --- processor

TMyDumpProcessor::TMyDumpProcessor(TMyDump* owner) : TCustomMyDumpProcessor(owner), FOwner(owner) {}

// EnsureDataQuery runs first. The database and user kinds, which the base processor does not test,
// are refused here before any line is written.
void TMyDumpProcessor::DumpObjects(std::u16string_view query) {
  EnsureDataQuery();
  const TMyDumpObjects objects = FOwner->Objects();
  if (objects.Contains(TMyDumpObject::doDatabase) || objects.Contains(TMyDumpObject::doUsers))
    throw EDAError("The database and user sections cannot be written: only table data is supported");
  TCustomMyDumpProcessor::DumpObjects(query);
}

// --- component

TMyDump::TMyDump() { InitOptions(); }

std::unique_ptr<TDADumpOptions> TMyDump::MakeOptions() { return std::make_unique<TMyDumpOptions>(this); }

bool TMyDump::IsDumpProcessorClass(const TDADumpProcessor& processor) const {
  return dynamic_cast<const TMyDumpProcessor*>(&processor) != nullptr;
}

std::unique_ptr<TDADumpProcessor> TMyDump::CreateDumpProcessor() { return std::make_unique<TMyDumpProcessor>(this); }

// NamesFromList joins names with commas and quotes only those that need it. SetTableNames reads a
// text whose names are separated by commas or semicolons.
std::u16string TMyDump::TableNames() const { return TMySQLInfo::NamesFromList(FTables); }
void TMyDump::SetTableNames(std::u16string_view names) { FTables = TMySQLInfo::NamesToList(names); }

// Every line ends in CRLF, and an empty Server is shown as localhost. The date is in local time,
// day first. The text is built as UTF-8 and converted to UTF-16 at the end.
std::u16string TMyDump::HeaderText() {
  db::TMySQLConnection& icon = FConnection->GetIConnection();
  const std::tm local = platform::LocalTime(std::time(nullptr));
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%d/%m/%Y %H:%M:%S", &local);
  std::string h;
  h += "-- Dump component version: 10.4.1\r\n";
  h += "-- MySQL server version: " + icon.session().ServerVersion() + "\r\n";
  h += "-- MySQL client version: " + icon.session().ClientVersion() + "\r\n";
  h += std::string("-- Script date ") + stamp + "\r\n";
  h += "-- ---------------------------------------------------------------------- \r\n";
  h += "-- Server: " + (FConnection->Server.empty() ? std::string("localhost") : FConnection->Server) + "\r\n";
  h += "-- Database: " + FConnection->Database + "\r\n";
  h += "\r\n";
  return platform::Utf8ToUtf16(h);
}

}  // namespace dump
