#include "host/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "host/output.h"

namespace lumenhall {
namespace host {

namespace {

constexpr int kBarWidth = 24;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

ProgressBar::ProgressBar(std::FILE* stream, int64_t total)
    : stream_(stream),
      enabled_(isatty(fileno(stream)) != 0),
      total_(total),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

void ProgressBar::Update(int64_t done) {
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  Draw(done);
}

void ProgressBar::Finish(int64_t done) {
  if (!enabled_) return;
  Draw(done);
  std::fputc('\n', stream_);
  std::fflush(stream_);
}

void ProgressBar::Draw(int64_t done) {
  drawn_ = true;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  double rate = seconds > 0.05 ? done / seconds : 0;
  std::string line;
  if (total_ > 0) {
    int64_t shown = std::min(done, total_);
    int filled = static_cast<int>(shown * kBarWidth / total_);
    line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] ";
    line +=
        std::to_string(shown * 100 / total_) + "%  " + ByteCount(done) + " of " + ByteCount(total_);
  } else {
    line = ByteCount(done);
  }
  if (rate > 0) {
    line += "  " + ByteCount(static_cast<int64_t>(rate)) + "/s";
    if (total_ > 0 && done < total_) {
      line += "  " + Duration(static_cast<int64_t>((total_ - done) / rate)) + " left";
    }
  }
  std::fprintf(stream_, "\r%s\033[K", line.c_str());
  std::fflush(stream_);
}

}  // namespace host
}  // namespace lumenhall
