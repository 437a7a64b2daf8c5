/*
 * The constructor settles the choice: it fills selected_ or leaves it null, and Read and Seek
 * branch on nothing else. After a forwarded call the selected stream's code is copied into error_,
 * so LastError can answer without asking that stream again. With selected_ null both calls give -1
 * and no stream is touched.
 */
#include "streams/scheme_stream.h"

#include "platform/trace.h"
#include "streams/classify_url.h"
#include "streams/file_stream.h"
#include "streams/http_stream.h"
#include "text/conversions.h"

namespace lumenhall {
namespace {

void TraceRefusal(const char16_t* url, const char* cause) {
  TraceCoded(kTraceStreamFailed, cause, NarrowFromWide(kCodePageUtf8, url).Text());
}

}  // namespace

SchemeStream::SchemeStream(const char16_t* url, LocalFiles local, const ContentSettings& settings) {
  switch (ClassifyUrl(url)) {
    case kUrlHttp:
      // Unlike a file, the HTTP stream is kept whatever LastError says here.
      selected_ = std::make_unique<HttpStream>(url, settings);
      error_ = selected_->LastError();
      break;
    case kUrlRtsp:
    case kUrlMms:
      TraceRefusal(url, "scheme not served");
      break;
    case kUrlOther: {
      if (local == LocalFiles::kRefused) {
        // An item without a URL is one whose every resource the listing refused (its trace
        // line says why).
        TraceRefusal(url, url == nullptr || *url == u'\0'
                              ? "the item has no URL that may be opened"
                              : "not an http URL, and local files are not allowed here");
        break;
      }
      auto file = std::make_unique<FileStream>(url);
      // Take the code before the next line moves file away. A file that did not open is dropped at
      // the end of this block and selected_ stays null.
      error_ = file->LastError();
      if (file->IsOpen()) selected_ = std::move(file);
      break;
    }
  }
}

SchemeStream::~SchemeStream() = default;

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
