#pragma once
// Whether the server prints a plain FLOAT as TFloatText does, so that the dump may read such a
// column as its exact value alone and make the text itself.
#include "access/MyConnection.h"

namespace dump {

// Asks once, for values whose texts tell the forms apart (ties to even, the edges of the
// positional form, subnormals, FLT_MAX), read from a FLOAT column of JSON_TABLE. A server that
// prints any of them otherwise, or has no JSON_TABLE, does not. Throws on a lost connection.
bool ServerPrintsFloatText(db::TMyConnection& connection);

}  // namespace dump
