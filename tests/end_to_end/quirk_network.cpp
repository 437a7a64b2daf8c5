/*
 * Builds the network that the quirk tests share: a quirk server in the server namespace, with one
 * folder per quirk, and a service of the client's own that no item may reach. The first call to
 * Quirks() sets everything up and moves the calling thread into the client namespace; later calls
 * return the same object, with its skip reason or failure if there was one. Folder names, titles
 * and counts are what the tests' expectations name, so change both together.
 */
#include "tests/end_to_end/quirk_network.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/end_to_end/media_files.h"

namespace lumenhall {
namespace {

// Null until the first Quirks() call, and again after the environment's teardown.
QuirkNetwork* quirks = nullptr;

// Deletes the network after the last test has run, while the program is still whole; if no test
// asked for it, the pointer is null and the delete does nothing.
class QuirkNetworkEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    delete quirks;
    quirks = nullptr;
  }
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment, so it is not deleted here.
const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QuirkNetworkEnvironment);

struct Res {
  std::string protocolInfo;
  std::string url;
  size_t size;
};

constexpr char kMp3[] = "http-get:*:audio/mpeg:*";

// Title and URL go in unescaped, which is how a folder gets its damaged text. The resources keep
// their order, and some rows depend on which comes first.
std::string Item(const std::string& id, const std::string& title, const std::vector<Res>& res,
                 const std::string& upnpClass = "object.item.audioItem.musicTrack") {
  std::string didl = "<item id=\"" + id + "\" parentID=\"p\" restricted=\"1\"><dc:title>" + title +
                     "</dc:title><upnp:class>" + upnpClass + "</upnp:class>";
  for (const Res& one : res) {
    didl += "<res protocolInfo=\"" + one.protocolInfo + "\" size=\"" + std::to_string(one.size) +
            "\">" + one.url + "</res>";
  }
  return didl + "</item>";
}

std::string Container(const std::string& id, const std::string& title,
                      const std::string& upnpClass = "object.container.storageFolder") {
  return "<container id=\"" + id + "\" parentID=\"0\" restricted=\"1\"><dc:title>" + title +
         "</dc:title><upnp:class>" + upnpClass + "</upnp:class></container>";
}

// count tracks named "PREFIX N", each with the track's content.
std::vector<std::string> Tracks(const QuirkNetwork& net, const std::string& prefix, size_t count) {
  // Needs net.server and contents.track to be set already, for the URL and the size. Numbering
  // starts at 1, so the last of 1200 is "C 1200", the title a test looks for to see that the final
  // page arrived.
  std::vector<std::string> items;
  for (size_t i = 1; i <= count; ++i) {
    const std::string name = prefix + " " + std::to_string(i);
    items.push_back(Item(prefix + std::to_string(i), name,
                         {{kMp3, net.server->ContentUrl("track"), net.contents.track.size()}}));
  }
  return items;
}

// Gives an empty string on success, otherwise the reason, and stops at the first step that fails.
// The order matters: the server has to exist before its URLs are written into items.
std::string SetUp(QuirkNetwork& net) {
  std::string netns;
  if (TestNetwork::RunTool({"netns", net.network.Name(), "server"}, &netns) != 0) {
    return "no server namespace";
  }
  while (!netns.empty() && netns.back() == '\n') netns.pop_back();
  // Another host of the network: a second address beside the server's own.
  std::string out;
  if (TestNetwork::RunTool({"exec", net.network.Name(), "server", "ip", "addr", "add",
                            std::string(kOtherHost) + "/24", "dev", "veth0"},
                           &out) != 0) {
    return "cannot add a second address to the server's side";
  }
  net.server = std::make_unique<QuirkMediaServer>("/var/run/netns/" + netns,
                                                  net.network.ServerAddress(), kQuirkServer);
  if (!net.server->Started()) return "the quirk server did not start";
  if (!net.network.EnterClient()) return "cannot enter the client namespace";
  // Made in the client namespace: its loopback is the client's own.
  const std::vector<uint8_t> own = TestHttpServer::PatternContent(50000);
  net.ownService = std::make_unique<TestHttpServer>(own);
  if (!net.ownService->Listening()) return "the client's own service did not start";

  QuirkContents& contents = net.contents;
  contents.track = Pattern(100000);
  // The transcode drops its first 1000 bytes and the original its first 5, so neither is simply
  // the start of a pattern; the tests compare whole contents to see which resource was read.
  contents.transcode = Pattern(70000).substr(1000);
  contents.original = Pattern(90000).substr(5);
  // Kept so that a test can search an item's stream for the first bytes of the client's own
  // service.
  contents.own.assign(own.begin(), own.end());
  QuirkMediaServer& server = *net.server;
  server.SetContent("track", contents.track);
  server.SetContent("transcode", contents.transcode);
  server.SetContent("original", contents.original);
  const std::string home = net.ownService->Url(HttpScript::kRanges);
  // The first two redirects lead back to the track, by the second port and by the second address,
  // and should be followed. The third leads to the client's loopback and should be refused.
  server.SetRedirect("to-port", server.ContentUrl("track", true));
  server.SetRedirect("to-host", server.ContentUrl("track", false, kOtherHost));
  server.SetRedirect("to-home", home);

  auto plain = [](std::vector<std::string> objects) {
    QuirkFolder folder;
    folder.objects = std::move(objects);
    return folder;
  };
  const Res track = {kMp3, server.ContentUrl("track"), contents.track.size()};
  std::vector<std::string> root;
  // Lists the folder in the root under its id and registers what it holds. The root itself is set
  // only at the end, once the list is complete.
  auto add = [&](const std::string& id, QuirkFolder folder) {
    root.push_back(Container(id, id));
    server.SetFolder(id, std::move(folder));
  };

  // Asked with RequestedCount 0 it gives no objects yet states 12 in TotalMatches.
  QuirkFolder literal = plain(Tracks(net, "L", 12));
  literal.literalCount = true;
  add("literal", literal);
  add("ampersand", plain({Item("a1", "One", {track}), Item("a2", "Tom & Jerry", {track}),
                          Item("a3", "Three", {track})}));
  // The byte E9 followed by a tag is not valid UTF-8, though the answer declares that encoding.
  // Its neighbours are sound, so the test also sees whether they survive.
  add("latin1", plain({Item("b1", "One", {track}), Item("b2", "Caf\xE9", {track}),
                       Item("b3", "Three", {track})}));
  add("classes", plain({Container("odd", "odd", "1"), Item("c1", "track", {track})}));
  // Set directly, not through add, because it is a child of "classes" and does not belong in the
  // root.
  server.SetFolder("odd", plain({Item("c2", "inside", {track})}));
  add("loopback", plain({Item("d1", "secret", {{kMp3, home, contents.own.size()}})}));
  std::string unspecified = server.ContentUrl("track");
  unspecified.replace(7, net.network.ServerAddress().size(), "0.0.0.0");
  add("unspecified", plain({Item("e1", "track", {{kMp3, unspecified, contents.track.size()}})}));
  std::string elsewhere = server.ContentUrl("track");
  elsewhere.replace(7, net.network.ServerAddress().size(), "10.99.0.5");
  // The transcode comes first and is marked as converted (CI=1), so a client that just takes the
  // first resource is caught. In the second item the usable URL is the last one.
  add("several",
      plain({Item("f1", "movie",
                  {{"http-get:*:video/mpeg:DLNA.ORG_PN=MPEG_PS_PAL;DLNA.ORG_OP=10;DLNA.ORG_CI=1",
                    server.ContentUrl("transcode"), contents.transcode.size()},
                   {"http-get:*:video/x-matroska:DLNA.ORG_OP=01;DLNA.ORG_CI=0",
                    server.ContentUrl("original"), contents.original.size()}},
                  "object.item.videoItem.movie"),
             Item("f2", "interfaces", {{kMp3, elsewhere, contents.track.size()}, track})}));
  add("redirects",
      plain(
          {Item("g1", "other port", {{kMp3, server.ContentUrl("to-port"), contents.track.size()}}),
           Item("g2", "other host", {{kMp3, server.ContentUrl("to-host"), contents.track.size()}}),
           Item("g3", "home", {{kMp3, server.ContentUrl("to-home"), contents.own.size()}})}));
  // 1200 objects at 500 per answer take three requests: 500, 500 and 200.
  QuirkFolder capped = plain(Tracks(net, "C", 1200));
  capped.cap = 500;
  add("capped", capped);
  // Copies the cap as well, so each answer repeats the same first 500 objects; the test expects
  // 500 records after two requests, not an endless listing.
  QuirkFolder ignores = capped;
  ignores.ignoresStart = true;
  add("ignores-start", ignores);
  QuirkFolder zero = plain(Tracks(net, "Z", 30));
  zero.total = QuirkFolder::Total::kZero;
  add("total-zero", zero);
  QuirkFolder lies = plain(Tracks(net, "T", 30));
  lies.total = QuirkFolder::Total::kLies;
  add("total-lies", lies);
  // Also a copy of the capped folder, so the client has to count the objects itself to find where
  // each next page starts.
  QuirkFolder noNumber = capped;
  noNumber.numberReturned = false;
  add("no-number", noNumber);
  // OP=10 offers seeking by time but not by byte, so the record must not be byte seekable even
  // though the server would answer ranges for this URL.
  add("unseekable", plain({Item("h1", "live",
                                {{"http-get:*:audio/mpeg:DLNA.ORG_OP=10",
                                  server.ContentUrl("track"), contents.track.size()}})}));
  server.SetFolder("0", plain(root));
  return "";
}

}  // namespace

// A failed setup is kept and not tried again, so each later test sees the same reason.
QuirkNetwork& Quirks() {
  if (quirks == nullptr) {
    quirks = new QuirkNetwork;
    if (!quirks->network.Available()) {
      quirks->skipReason = quirks->network.Reason();
    } else {
      quirks->failure = SetUp(*quirks);
    }
  }
  return *quirks;
}

}  // namespace lumenhall
