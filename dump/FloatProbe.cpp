#include "dump/FloatProbe.h"

#include <charconv>
#include <string_view>

#include "access/MyQuery.h"
#include "access/MySQLError.h"
#include "dump/FloatText.h"

namespace dump {
namespace {

// Each is read by the server and by us as a double rounded to float.
constexpr std::string_view kProbes[] = {
    "12345.25",                // "12345.2": a tie goes to the even digit
    "1234575",                 // "1234580"
    "123456.5",                // "123456"
    "0.1",                     // "0.1"
    "16777216",                // "16777200"
    "-3.4028234663852886e38",  // "-3.40282e38": -FLT_MAX
    "1.401298464324817e-45",   // "1.4013e-45": the least subnormal
    "1.1754942106924411e-38",  // "1.17549e-38": the greatest subnormal
    "999999986991104",         // "1e15": past the positional form
    "100000000376832",         // "100000000000000": its last exponent
    "1.0000000036274937e-15",  // "0.000000000000001": its first
    "1.0000000168623835e-16",  // "1e-16"
    "0.000030517578125",       // "0.0000305176"
};

// The largest server error number; client errors start at 2000.
constexpr unsigned kLastServerError = 1999;

}  // namespace

bool ServerPrintsFloatText(db::TMyConnection& connection) {
  std::string list;
  for (const std::string_view p : kProbes) list.append(list.empty() ? "" : ",").append(p);
  db::TMyQuery q(&connection);
  q.SetSQL("SELECT v FROM JSON_TABLE('[" + list + "]', '$[*]' COLUMNS (i FOR ORDINALITY, v FLOAT PATH '$')) AS j " +
           "ORDER BY i");
  try {
    q.Open();
  } catch (const db::MySQLError& e) {
    if (e.Code() > kLastServerError) throw;
    return false;  // no JSON_TABLE
  }
  size_t n = 0;
  for (; !q.Eof(); q.Next(), ++n) {
    if (n >= std::size(kProbes)) return false;
    double d = 0;
    std::from_chars(kProbes[n].data(), kProbes[n].data() + kProbes[n].size(), d);
    if (q.Fields(0).IsNull() || q.Fields(0).AsBytes() != TFloatText(static_cast<float>(d)).View()) return false;
  }
  return n == std::size(kProbes);
}

}  // namespace dump
