/*
 * Picks one stream by the class of the URL at construction and passes later Read and Seek calls to
 * it, copying the stream's LastError into error_ after each. With nothing selected, both return -1
 * with kStreamNotOpen.
 */
#include "streams/scheme_stream.h"

#include "streams/classify_url.h"
#include "streams/file_stream.h"
#include "streams/http_stream.h"

namespace lumenhall {

SchemeStream::SchemeStream(const char16_t* url) {
  switch (ClassifyUrl(url)) {
    case kUrlHttp:
      selected_ = new HttpStream(url);
      error_ = selected_->LastError();
      break;
    case kUrlRtsp:
    case kUrlMms:
      break;
    case kUrlOther: {
      auto* file = new FileStream(url);
      error_ = file->LastError();
      if (file->IsOpen()) {
        selected_ = file;
      } else {
        // selected_ stays null here, so Read and Seek fail instead of reaching a file that did not
        // open. Its error has to be copied out first.
        DestroyObject(file);
      }
      break;
    }
  }
}

SchemeStream::~SchemeStream() {
  DestroyObject(selected_);
}

int64_t SchemeStream::Read(uint8_t* buffer, int64_t count) {
  if (selected_ == nullptr) {
    error_ = kStreamNotOpen;
    return -1;
  }
  int64_t result = selected_->Read(buffer, count);
  error_ = selected_->LastError();
  return result;
}

int64_t SchemeStream::Seek(int64_t offset, int32_t origin) {
  if (selected_ == nullptr) {
    error_ = kStreamNotOpen;
    return -1;
  }
  int64_t result = selected_->Seek(offset, origin);
  error_ = selected_->LastError();
  return result;
}

}  // namespace lumenhall
