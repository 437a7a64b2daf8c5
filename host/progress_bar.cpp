#include "host/progress_bar.h"

#include <signal.h>

#include <algorithm>
#include <string>

#include "host/console.h"
#include "host/output.h"

namespace lumenhall {
namespace host {

namespace {

// The least time that tells a rate: below it one piece's arrival would show as a burst.
constexpr double kMinRateSeconds = 0.05;
constexpr int kDefaultColumns = 80;  // when the terminal does not say
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

volatile sig_atomic_t resized = 1;  // the width is read before the first line

void OnResize() {
  resized = 1;
}

int Columns(std::FILE* stream) {
  int columns = TerminalColumns(stream);
  return columns > 0 ? columns : kDefaultColumns;
}

}  // namespace

std::string ProgressLine(int64_t done, int64_t total, double rate, int columns) {
  std::string text;
  int64_t shown = total > 0 ? std::min(done, total) : done;
  if (total > 0) {
    text = std::to_string(shown * 100 / total) + "%  " + ByteCount(done) + " of " +
           ByteCount(total);
  } else {
    text = ByteCount(done);
  }
  if (rate > 0) {
    text += "  " + ByteCount(static_cast<int64_t>(rate)) + "/s";
    if (total > 0 && done < total) {
      text += "  " + Duration(static_cast<int64_t>((total - done) / rate)) + " left";
    }
  }
  // One column stays free, so that the cursor never wraps to a new line.
  int room = std::max(columns - 1, 0);
  if (total > 0) {
    int width = room - static_cast<int>(text.size()) - 3;
    if (width >= 4) {
      int filled = static_cast<int>(shown * width / total);
      text = "[" + std::string(filled, '#') + std::string(width - filled, '-') + "] " + text;
    }
  }
  if (static_cast<int>(text.size()) > room) text.resize(room);  // the text is ASCII
  return text;
}

double TransferRate(int64_t done, int64_t kept, double seconds) {
  if (seconds < kMinRateSeconds || done <= kept) return 0;
  return static_cast<double>(done - kept) / seconds;
}

ProgressBar::ProgressBar(std::FILE* stream, int64_t total, int64_t kept)
    : stream_(stream),
      enabled_(IsTerminal(stream)),
      total_(total),
      kept_(kept),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {
  if (enabled_) WatchTerminalSize(OnResize);
}

void ProgressBar::Update(int64_t done) {
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  // A resize redraws at once: the old line may have wrapped.
  if (drawn_ && resized == 0 && now - lastDraw_ < kRedrawInterval) return;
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
  if (resized != 0) {
    resized = 0;
    columns_ = Columns(stream_);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  double rate = TransferRate(done, kept_, seconds);
  std::string line = ProgressLine(done, total_, rate, columns_);
  std::fprintf(stream_, "\r%s\033[K", line.c_str());
  std::fflush(stream_);
}

}  // namespace host
}  // namespace lumenhall
