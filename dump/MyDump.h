/*
 * Declares the MySQL dump component and the two helpers tied to it by a TMyDump back pointer. The
 * options view reads and writes the settings through Settings(). The processor writes the script.
 * The component creates both through its protected factory overrides and keeps the object set in
 * FSettings.
 */
#pragma once
// The MySQL form of the dump component: its options, object kinds and processor.
#include <string>

#include "dump/DADump.h"
#include "dump/MyServices.h"

namespace dump {

// The options and the processor each keep a TMyDump* but are declared before the component.
class TMyDump;

// A view over the component's settings: the MySQL options.
class TMyDumpOptions : public TDADumpOptions {
 public:
  explicit TMyDumpOptions(TMyDump* owner);
  void Assign(const TDADumpOptions& source) override;

// Each MySQL option gets a getter and a Set-prefixed setter, for example HexBlob() and
// SetHexBlob(bool). Both go straight to Settings() with no checking.
#define TARVIX_MY_ACCESSORS(name, type, def, prop) \
  type name() const { return Settings().name; }    \
  void Set##name(type v) { Settings().name = v; }
  TARVIX_MY_DUMP_OPTIONS(TARVIX_MY_ACCESSORS)
#undef TARVIX_MY_ACCESSORS

 private:
  TMyDump* FOwner;
};

class TMyDumpProcessor : public TCustomMyDumpProcessor {
 public:
  explicit TMyDumpProcessor(TMyDump* owner);
  void DumpObjects(std::u16string_view query) override;

 private:
  TMyDump* FOwner;
};

class TMyDump : public TDADump {
 public:
  TMyDump();

  // The static_cast is unchecked; it is valid only while FOptions holds the object MakeOptions
  // made.
  TMyDumpOptions& Options() { return static_cast<TMyDumpOptions&>(*FOptions); }
  const TMyDumpOptions& Options() const { return static_cast<const TMyDumpOptions&>(*FOptions); }

  // The object set lives in FSettings directly, not behind the options view.
  TMyDumpObjects Objects() const { return FSettings.Objects; }
  void SetObjects(TMyDumpObjects objects) { FSettings.Objects = objects; }

  std::u16string TableNames() const override;
  void SetTableNames(std::u16string_view names) override;
  // Stored procedure and trigger names are parsed and joined the same way as table names.
  std::u16string StoredProcNames() const { return TMySQLInfo::NamesFromList(FStoredProcs); }
  void SetStoredProcNames(std::u16string_view names) { FStoredProcs = TMySQLInfo::NamesToList(names); }
  std::u16string TriggerNames() const { return TMySQLInfo::NamesFromList(FTriggers); }
  void SetTriggerNames(std::u16string_view names) { FTriggers = TMySQLInfo::NamesToList(names); }

  std::u16string HeaderText() override;

 protected:
  bool IsDumpProcessorClass(const TDADumpProcessor& processor) const override;
  std::unique_ptr<TDADumpProcessor> CreateDumpProcessor() override;
  std::unique_ptr<TDADumpOptions> MakeOptions() override;
};

}  // namespace dump
