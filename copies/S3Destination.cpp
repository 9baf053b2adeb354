/*
 * Joins an S3 address, its client and the upload notes into a remote destination. Create hands
 * each file to an S3Upload, and Fetch reads the same key back.
 */
#include "copies/S3Destination.h"

#include "copies/S3Upload.h"

namespace copies {
namespace {

S3Address AddressOf(const std::string& name) {
  try {
    return ParseS3Address(name);
  } catch (const std::invalid_argument& e) {
    throw DestinationError(e.what());
  }
}

}  // namespace

// client_ is built from settings_ and address_, so those members must stay declared before it.
S3Destination::S3Destination(std::string name, const S3Settings& settings)
    : name_(std::move(name)), settings_(settings), address_(AddressOf(name_)), client_(settings_, address_) {}

std::unique_ptr<DestinationWriter> S3Destination::Create(const std::string& run, const std::string& file) {
  return std::make_unique<S3Upload>(client_, address_.Key(run, file), file, notes_, settings_.partBytes, resumed_);
}

bool S3Destination::Fetch(const std::string& run, const std::string& file,
                          const std::function<void(std::string_view)>& sink) {
  return client_.Get(address_.Key(run, file), sink);
}

run::RetentionResult S3Destination::KeepNewest(const std::string&, int, const runfiles::Clock&) { return {}; }

}  // namespace copies
