// The wire rules of ContentDirectory events: NOTIFY bodies through the bounded parser,
// ContainerUpdateIDs, TIMEOUT and SEQ, and the GetSystemUpdateID answer.
#include "upnp/events/event_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/socket_layer.h"
#include "upnp/events/gena.h"

namespace lumenhall {
namespace {

// Puts `properties` in unescaped, so a case can pass broken markup as well as what Property
// builds.
std::string PropertySet(const std::string& properties) {
  return "<?xml version=\"1.0\"?>\n<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\">" +
         properties + "</e:propertyset>";
}

// One variable to an e:property element; `value` is not escaped either.
std::string Property(const std::string& name, const std::string& value) {
  return "<e:property><" + name + ">" + value + "</" + name + "></e:property>";
}

TEST(EventBodyTest, ReadsTheVariablesOfAPropertySet) {
  // The list is pairs of an id and a number. A backslash keeps a comma inside an id, so the text
  // reads as 64/3, "2,b"/9 and 64/4, and the second 64 adds nothing. The empty TransferIDs does
  // not make the body fail.
  ContentEventBody body;
  ASSERT_EQ(ParseContentEventBody(PropertySet(Property("SystemUpdateID", "17") +
                                              Property("ContainerUpdateIDs", "64,3,2\\,b,9,64,4") +
                                              Property("TransferIDs", "")),
                                  &body),
            XmlStatus::kOk);
  EXPECT_TRUE(body.hasSystemUpdateId);
  EXPECT_EQ(body.systemUpdateId, 17u);
  EXPECT_TRUE(body.hasContainerUpdateIds);
  EXPECT_EQ(body.containers, (std::vector<std::string>{"64", "2,b"}));
  EXPECT_FALSE(body.tooManyContainers);

  // The prefix undeclared, as some servers send it; one variable only.
  ASSERT_EQ(ParseContentEventBody("<e:propertyset><e:property><SystemUpdateID> 5 </SystemUpdateID>"
                                  "</e:property></e:propertyset>",
                                  &body),
            XmlStatus::kOk);
  // White space around the number is skipped. The same `body` is used again, so the flag checked
  // next also shows that a parse clears what the previous one set.
  EXPECT_EQ(body.systemUpdateId, 5u);
  EXPECT_FALSE(body.hasContainerUpdateIds);
}

TEST(EventBodyTest, RefusesWhatIsNoBoundedPropertySet) {
  struct Case {
    const char* what;
    std::string body;
    XmlStatus status;
  };
  // Left open on purpose: the depth has to be refused on the way in, before the end of the text
  // would make the body malformed.
  std::string nested;
  for (int i = 0; i < 70; ++i) nested += "<a>";
  // 4294967296 is 2^32, one more than 32 bits hold. The cut at 80 falls two characters into the
  // first e:property tag, as the declaration and the root tag take 78. In the last case the value
  // alone is as long as the limit, so the markup around it takes the body over.
  const Case cases[] = {
      {"a DOCTYPE with an entity",
       "<?xml version=\"1.0\"?><!DOCTYPE e:propertyset [<!ENTITY x \"y\">]>" +
           PropertySet(Property("SystemUpdateID", "1")),
       XmlStatus::kDoctype},
      {"another document element", "<root><SystemUpdateID>1</SystemUpdateID></root>",
       XmlStatus::kMalformed},
      {"not XML", "SystemUpdateID=1", XmlStatus::kMalformed},
      {"a cut document", PropertySet(Property("SystemUpdateID", "1")).substr(0, 80),
       XmlStatus::kMalformed},
      {"a SystemUpdateID past 32 bits", PropertySet(Property("SystemUpdateID", "4294967296")),
       XmlStatus::kMalformed},
      {"a SystemUpdateID that is no number", PropertySet(Property("SystemUpdateID", "-1")),
       XmlStatus::kMalformed},
      {"too deep", PropertySet("<e:property>" + nested), XmlStatus::kTooDeep},
      {"too large",
       PropertySet(Property("ContainerUpdateIDs", std::string(kMaxEventBodyBytes, '1'))),
       XmlStatus::kTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContentEventBody body;
    // Set beforehand, so that finding it false afterwards proves the parser reset it.
    body.hasSystemUpdateId = true;
    EXPECT_EQ(ParseContentEventBody(c.body, &body), c.status);
    EXPECT_FALSE(body.hasSystemUpdateId) << "nothing of a refused body is kept";
  }
}

TEST(EventBodyTest, ContainerUpdateIdsKeepEachIdOnceWithinTheLimit) {
  std::vector<std::string> ids;
  // An empty list is valid and names no container.
  EXPECT_TRUE(SplitContainerUpdateIds("", 4, &ids));
  EXPECT_TRUE(ids.empty());
  // The C++ literal stands for a\\b on the wire, which unescapes to a\b; its second appearance is
  // dropped.
  EXPECT_TRUE(SplitContainerUpdateIds("a\\\\b,1,c,2,a\\\\b,3", 4, &ids));
  EXPECT_EQ(ids, (std::vector<std::string>{"a\\b", "c"}));
  // Four different ids are exactly the limit.
  EXPECT_TRUE(SplitContainerUpdateIds("1,1,2,1,3,1,4,1", 4, &ids));
  EXPECT_EQ(ids.size(), 4u);
  // The fifth id fails the call and empties the list, so no partial list is left to be taken for a
  // full one.
  EXPECT_FALSE(SplitContainerUpdateIds("1,1,2,1,3,1,4,1,5,1", 4, &ids));
  EXPECT_TRUE(ids.empty());

  std::string many;
  // `<=` makes one id more than the limit, each followed by its number.
  for (size_t i = 0; i <= kMaxNamedContainers; ++i) many += std::to_string(i) + ",1,";
  ContentEventBody body;
  ASSERT_EQ(ParseContentEventBody(PropertySet(Property("ContainerUpdateIDs", many)), &body),
            XmlStatus::kOk);
  // Too many containers do not make the event unreadable: the parse succeeds, and this flag tells
  // the empty list apart from one that named nothing.
  EXPECT_TRUE(body.tooManyContainers);
  EXPECT_TRUE(body.containers.empty());
}

TEST(GenaTest, TimeoutsAndEventKeys) {
  struct Case {
    const char* header;
    bool valid;
    uint32_t seconds;
  };
  // The word "Second" is matched in either case and outer spaces are ignored. An infinite timeout
  // becomes a finite 86400 seconds, a day. Zero, a missing number, a sign and a value past 32 bits
  // are refused.
  const Case cases[] = {
      {"Second-1800", true, 1800},
      {"second-5", true, 5},
      {" Second-300 ", true, 300},
      {"infinite", true, 86400},
      {"Second-infinite", true, 86400},
      {"Second-0", false, 0},
      {"Second-", false, 0},
      {"1800", false, 0},
      {"Second-99999999999", false, 0},
      {"Second--1", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    uint32_t seconds = 0;
    EXPECT_EQ(ParseSubscriptionTimeout(c.header, &seconds), c.valid);
    // After a refusal `seconds` is not looked at.
    if (c.valid) {
      EXPECT_EQ(seconds, c.seconds);
    }
  }
  uint32_t key = 0;
  // The largest 32-bit key, where adding 1 would give 0.
  EXPECT_TRUE(ParseEventKey("4294967295", &key));
  EXPECT_EQ(NextEventKey(key), 1u) << "the wrap skips 0, the initial event's";
  EXPECT_EQ(NextEventKey(0), 1u);
  EXPECT_FALSE(ParseEventKey("", &key));
  EXPECT_FALSE(ParseEventKey("1a", &key));
  // Has to be started before the address lookups below and live until they are done.
  SocketLayer sockets;
  ASSERT_TRUE(sockets.Started());
  // Loopback is reached from loopback; a text that is no address gives an empty string instead of
  // a guess.
  EXPECT_EQ(LocalAddressToward("127.0.0.1", 80), "127.0.0.1");
  EXPECT_EQ(LocalAddressToward("not an address", 80), "");
}

TEST(GenaTest, GetSystemUpdateIdAnswers) {
  const std::string answer =
      "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<s:Body><u:GetSystemUpdateIDResponse "
      "xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\"><Id>42</Id>"
      "</u:GetSystemUpdateIDResponse></s:Body></s:Envelope>";
  uint32_t id = 0;
  EXPECT_TRUE(ParseGetSystemUpdateIdAnswer(answer, &id));
  EXPECT_EQ(id, 42u);
  // A SOAP fault is well-formed XML but carries no Id, so it must not pass for an answer.
  EXPECT_FALSE(ParseGetSystemUpdateIdAnswer(
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
      "<faultcode>s:Client</faultcode></s:Fault></s:Body></s:Envelope>",
      &id));
  // The answer behind the DOCTYPE is the one accepted above, so the DOCTYPE is the only reason to
  // refuse it.
  EXPECT_FALSE(ParseGetSystemUpdateIdAnswer("<!DOCTYPE x [<!ENTITY a \"1\">]>" + answer, &id));
  EXPECT_FALSE(ParseGetSystemUpdateIdAnswer("", &id));
  std::string request =
      BuildGetSystemUpdateIdBody("urn:schemas-upnp-org:service:ContentDirectory:1");
  EXPECT_NE(
      request.find(
          "<u:GetSystemUpdateID xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">"),
      std::string::npos);
  // The quotes are part of the value: service type, '#', then the action's name.
  EXPECT_EQ(GetSystemUpdateIdAction("urn:schemas-upnp-org:service:ContentDirectory:1"),
            "\"urn:schemas-upnp-org:service:ContentDirectory:1#GetSystemUpdateID\"");
}

}  // namespace
}  // namespace lumenhall
