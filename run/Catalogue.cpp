#include "run/Catalogue.h"

#include "access/MyQuery.h"
#include "platform/TextEncoding.h"

namespace run {

std::vector<std::u16string> CatalogueTables(db::TMyConnection& connection, const std::string& database) {
  db::TMyQuery list(&connection);
  list.SetSQL(kTableListSQL);
  list.ParamByName("mtabela").SetAsString(database);
  list.Open();
  std::vector<std::u16string> names;
  for (; !list.Eof(); list.Next()) names.push_back(platform::Utf8ToUtf16(list.Fields(0).AsBytes()));
  return names;
}

}  // namespace run
