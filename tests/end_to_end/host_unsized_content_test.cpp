// cat --offset and get --continue through the program and the module against content served
// without a size, as transcoding servers serve it ("bytes 0-*/*", no length, chunked, ranges
// ignored, HEAD refused), and against content whose body ends early, that comes encoded, or
// whose listed size disagrees: the bytes right, or a failure with its cause; never a wrong
// file with exit 0. The media server is a scripted one found by its URL; each item's content
// comes from a scripted server of its own beside it, on the shared test network's server side.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/end_to_end/program_run.h"
#include "tests/end_to_end/scripted_media_server.h"
#include "tests/end_to_end/shared_network.h"
#include "tests/streams/remote_resource.h"

namespace lumenhall {
namespace {

const char kServer[] = "Lumenhall unsized";
const std::string kRoot = std::string("/") + kServer;
constexpr int64_t kSize = 200000;

struct Item {
  const char* name;
  RemoteResource resource;
  int64_t listed;  // the size in the listing; -1 none
};

RemoteResource Served(SizeHeads heads) {
  return RemoteResource::Served(kSize, heads);
}

std::vector<Item> Items() {
  return {
      {"open range", Served(SizeHeads::kRangeOpen), -1},
      {"no size", Served(SizeHeads::kNone), -1},
      {"chunked", Served(SizeHeads::kChunked), -1},
      {"head refused", Served(SizeHeads::kRangeOpen).With([](auto& r) { r.refusesHead = true; }),
       -1},
      {"ranges ignored",
       Served(SizeHeads::kRangeOpen).With([](auto& r) { r.honoursRanges = false; }), -1},
      // "bytes N-199999/*", and the connection closes at 120000.
      {"cut", Served(SizeHeads::kRangeOpen).With([](auto& r) { r.cutAt = 120000; }), -1},
      {"gzip", Served(SizeHeads::kSized).With([](auto& r) { r.encoded = true; }), kSize},
      {"listed wrong", Served(SizeHeads::kSized), kSize - 50000},
      {"listed larger", Served(SizeHeads::kRangeOpen), kSize + 50000},
  };
}

// A listening TCP socket at address (an ephemeral port) in the network namespace at
// netnsPath: made on a thread of its own that enters the namespace, so that the test thread
// stays where it is. -1 when it could not be made.
int ListenInNamespace(const std::string& netnsPath, const std::string& address) {
  int listener = -1;
  std::thread([&] {
    const int target = open(netnsPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (target < 0) return;
    if (setns(target, CLONE_NEWNET) == 0) {
      const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in local{};
      local.sin_family = AF_INET;
      inet_pton(AF_INET, address.c_str(), &local.sin_addr);
      if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
          listen(s, 64) == 0) {
        listener = s;
      } else if (s >= 0) {
        close(s);
      }
    }
    close(target);
  }).join();
  return listener;
}

// The media server and the content servers, made once and kept for the test program, as the
// shared network is.
struct Servers {
  std::unique_ptr<ScriptedMediaServer> media;
  std::vector<std::unique_ptr<RemoteResourceServer>> contents;
  std::string failure;
};

Servers& Started(SharedNetwork& net) {
  static Servers* servers = nullptr;
  if (servers != nullptr) return *servers;
  servers = new Servers;
  const std::string netns = ServerNamespacePath(net);
  const std::string address = net.network.ServerAddress();
  servers->media = std::make_unique<ScriptedMediaServer>(netns, address, kServer, false);
  ScriptedFolder root;
  for (const Item& item : Items()) {
    const int listener = ListenInNamespace(netns, address);
    if (listener < 0) {
      servers->failure = "no listener for the content server";
      break;
    }
    servers->contents.push_back(
        std::make_unique<RemoteResourceServer>(item.resource, listener, address));
    root.children.push_back(
        {item.name, item.name, false, servers->contents.back()->Url(), item.listed});
  }
  servers->media->SetFolder("0", root);
  if (!servers->media->Started()) servers->failure = "the media server did not start";
  return *servers;
}

ProgramResult RunOn(const Servers& servers, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"--server", servers.media->DescriptionUrl()});
  return RunWithServer(kServer, std::move(arguments));
}

// The resource's bytes from `from`, count of them.
std::string Content(int64_t from, int64_t count) {
  std::string bytes;
  for (int64_t i = 0; i < count; ++i) {
    bytes += static_cast<char>(RemoteResourceServer::ByteAt(from + i));
  }
  return bytes;
}

// Where bytes first differ from the resource's bytes from `from`; -1 when they do not.
int64_t FirstWrongByte(const std::string& bytes, int64_t from) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (static_cast<uint8_t>(bytes[i]) !=
        RemoteResourceServer::ByteAt(from + static_cast<int64_t>(i))) {
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

#define USE_SERVERS(servers)             \
  USE_SHARED_NETWORK(net);               \
  const Servers& servers = Started(net); \
  ASSERT_EQ(servers.failure, "")

TEST(HostUnsizedContentTest, CatOffsetGivesTheBytesThereOrAFailureWithItsCause) {
  USE_SERVERS(servers);
  struct Case {
    const char* item;
    int64_t offset;
    int64_t length;     // -1: to the end
    const char* cause;  // null: the bytes, exit 0; else exit 1 with this in the message
  } cases[] = {
      {"open range", 100000, 16, nullptr},
      {"open range", 100000, -1, nullptr},
      {"open range", kSize + 10, -1, nullptr},  // past the end: nothing
      {"no size", 100000, 16, nullptr},
      {"chunked", 150000, -1, nullptr},
      {"head refused", 100000, 16, nullptr},
      {"ranges ignored", 100000, 16, nullptr},
      {"cut", 100000, -1, "body ended at 120000"},
      {"cut", 130000, 16, "body ended at 120000"},
      {"gzip", 100000, 16, "Content-Encoding gzip"},
      {"listed wrong", 100000, 16, "the server's size 200000 differs from the listed size 150000"},
      {"listed larger", 100000, -1, "200000 of 250000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " from " + std::to_string(c.offset));
    std::vector<std::string> arguments = {"cat", kRoot + "/" + c.item, "--offset",
                                          std::to_string(c.offset)};
    if (c.length >= 0) arguments.insert(arguments.end(), {"--length", std::to_string(c.length)});
    const ProgramResult cat = RunOn(servers, arguments);
    // Whatever came are the bytes at the offset.
    EXPECT_EQ(FirstWrongByte(cat.out, c.offset), -1);
    if (c.cause == nullptr) {
      EXPECT_EQ(cat.status, 0) << cat.err;
      const int64_t left = std::max<int64_t>(kSize - c.offset, 0);
      EXPECT_EQ(static_cast<int64_t>(cat.out.size()),
                c.length >= 0 ? std::min(c.length, left) : left);
    } else {
      EXPECT_EQ(cat.status, 1);
      EXPECT_TRUE(Contains(cat.err, c.cause)) << cat.err;
    }
  }
}

// A download that stopped goes on from its part: into a copy of the item, or into a failure
// that keeps only right bytes in the part and no file in its place, run after run.
TEST(HostUnsizedContentTest, GetContinueCarriesOnFromThePartOrFailsKeepingOnlyRightBytes) {
  USE_SERVERS(servers);
  struct Case {
    const char* item;
    const char* cause;  // null: a copy, exit 0
  } cases[] = {
      {"open range", nullptr},
      {"no size", nullptr},
      {"chunked", nullptr},
      {"head refused", nullptr},
      {"ranges ignored", nullptr},
      {"cut", "120000"},
      {"listed larger", "200000 of 250000"},
  };
  constexpr int64_t kPart = 50000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    TemporaryFolder downloads;
    const std::string destination = downloads.Path() + "/copy.bin";
    const std::string part = destination + ".part";
    ASSERT_TRUE(downloads.Write("copy.bin.part", Content(0, kPart)));
    for (int run = 0; run < (c.cause == nullptr ? 1 : 2); ++run) {
      SCOPED_TRACE(run);
      const ProgramResult get =
          RunOn(servers, {"get", "--continue", kRoot + "/" + c.item, destination});
      if (c.cause == nullptr) {
        EXPECT_EQ(get.status, 0) << get.err;
        const std::string copy = ReadFile(destination);
        EXPECT_EQ(static_cast<int64_t>(copy.size()), kSize);
        EXPECT_EQ(FirstWrongByte(copy, 0), -1);
        EXPECT_FALSE(access(part.c_str(), F_OK) == 0);
        continue;
      }
      EXPECT_EQ(get.status, 1);
      EXPECT_TRUE(Contains(get.err, c.cause)) << get.err;
      EXPECT_FALSE(access(destination.c_str(), F_OK) == 0);
      const std::string kept = ReadFile(part);
      EXPECT_GE(static_cast<int64_t>(kept.size()), kPart);
      EXPECT_EQ(FirstWrongByte(kept, 0), -1);
    }
  }
}

}  // namespace
}  // namespace lumenhall
