// No DOCTYPE is ever read: a device description, a SOAP answer or a Result text that has one
// is refused as soon as its name is read, whatever the encoding of the document, before any
// declaration in it (an internal subset that is not even well-formed is refused alike), so no
// entity, internal or external, is ever declared or expanded. The refusal names its reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "upnp/content_directory/browse_soap.h"
#include "upnp/content_directory/content_directory.h"
#include "upnp/description/device_description.h"
#include "upnp/xml/xml_parser.h"

namespace lumenhall {
namespace {

// ---- encodings: a document written in ASCII (a non-ASCII title as a character reference),
// its declaration naming ENCODING, turned into the bytes of each encoding ----

struct Encoding {
  const char* name;
  const char* declared;  // the declaration's encoding name
  std::string byteOrderMark;
  enum { kAscii, kUtf16LittleEndian, kUtf16BigEndian } bytes;
};

const Encoding kEncodings[] = {
    {"UTF-8", "utf-8", "", Encoding::kAscii},
    {"UTF-8 with a byte order mark", "UTF-8", "\xEF\xBB\xBF", Encoding::kAscii},
    {"UTF-16LE with a byte order mark", "UTF-16", "\xFF\xFE", Encoding::kUtf16LittleEndian},
    {"UTF-16BE with a byte order mark", "UTF-16", "\xFE\xFF", Encoding::kUtf16BigEndian},
    {"UTF-16LE without a byte order mark", "UTF-16", "", Encoding::kUtf16LittleEndian},
    {"ISO-8859-1 declared", "ISO-8859-1", "", Encoding::kAscii},
    {"US-ASCII declared", "US-ASCII", "", Encoding::kAscii},
};

std::string Encode(const Encoding& encoding, std::string document) {
  const size_t at = document.find("ENCODING");
  if (at != std::string::npos) document.replace(at, 8, encoding.declared);
  std::string bytes = encoding.byteOrderMark;
  for (char c : document) {
    if (encoding.bytes == Encoding::kUtf16LittleEndian) {
      bytes += c;
      bytes += '\0';
    } else if (encoding.bytes == Encoding::kUtf16BigEndian) {
      bytes += '\0';
      bytes += c;
    } else {
      bytes += c;
    }
  }
  return bytes;
}

// ---- the DOCTYPEs: each is refused before anything past its name is read ----

struct Doctype {
  const char* name;
  std::string text;  // ROOT stands for the document element's name
};

const Doctype kDoctypes[] = {
    {"a bare DOCTYPE", "<!DOCTYPE ROOT>"},
    {"an external DTD", "<!DOCTYPE ROOT SYSTEM \"http://10.0.0.9/evil.dtd\">"},
    {"a public and an external DTD",
     "<!DOCTYPE ROOT PUBLIC \"-//X//Y//EN\" \"http://10.0.0.9/evil.dtd\">"},
    // The body uses &name;: it would read "Injected" if this DTD were read.
    {"an internal entity the body uses", "<!DOCTYPE ROOT [<!ENTITY name \"Injected\">]>"},
    {"an external entity", "<!DOCTYPE ROOT [<!ENTITY name SYSTEM \"file:///etc/passwd\">]>"},
    {"a parameter entity", "<!DOCTYPE ROOT [<!ENTITY % p SYSTEM \"http://10.0.0.9/p.dtd\"> %p;]>"},
    {"nested expansions",
     "<!DOCTYPE ROOT [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
     "<!ENTITY name \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>"},
    // Read past the name, this would be malformed: refused as a DOCTYPE, it was not read.
    {"an internal subset that is not well-formed", "<!DOCTYPE ROOT [<!ENTITY name <<< <!BOGUS>]>"},
    {"after a comment and white space", "<!-- x -->\r\n  <!DOCTYPE ROOT>"},
};

std::string WithDoctype(const Doctype& doctype, const char* root) {
  std::string text = doctype.text;
  text.replace(text.find("ROOT"), 4, root);
  return text;
}

// ---- the documents ----

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"ENCODING\"?>\r\n";

std::string Description(const std::string& doctype) {
  return std::string(kDeclaration) + doctype +
         "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion><major>1</major>"
         "</specVersion><device>"
         "<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>"
         "<friendlyName>Caf&#233; &name;</friendlyName><UDN>uuid:d-1</UDN><serviceList><service>"
         "<serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>"
         "<serviceId>urn:upnp-org:serviceId:ContentDirectory</serviceId>"
         "<controlURL>/control</controlURL></service></serviceList></device></root>";
}

std::string Didl(const std::string& doctype, const std::string& title) {
  return doctype +
         "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><item id=\"1\" parentID=\"0\">"
         "<dc:title>" +
         title + "</dc:title></item></DIDL-Lite>";
}

std::string Answer(const std::string& doctype, const std::string& result) {
  return std::string(kDeclaration) + doctype +
         "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
         "<u:BrowseResponse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">"
         "<Result>" +
         result +
         "</Result><NumberReturned>1</NumberReturned><TotalMatches>1</TotalMatches>"
         "<UpdateID>1</UpdateID></u:BrowseResponse></s:Body></s:Envelope>";
}

// Every way an answer is read: whole and a byte at a time, the Result decoded by the scanner
// (UTF-8 answers) and by expat alone.
void ExpectRefused(const std::string& body) {
  for (ResultDecoding decoding : {ResultDecoding::kScanner, ResultDecoding::kExpatOnly}) {
    for (size_t piece : {body.size(), size_t{1}}) {
      SCOPED_TRACE(std::string(decoding == ResultDecoding::kScanner ? "scanner" : "expat only") +
                   ", pieces of " + std::to_string(piece));
      BrowseAnswerParser parser(decoding);
      for (size_t at = 0; at < body.size(); at += piece) {
        if (!parser.Feed(body.data() + at, std::min(piece, body.size() - at))) break;
      }
      std::unique_ptr<BrowseResult> result = parser.Finish();
      EXPECT_EQ(result->error, kBrowseDoctypeRefused);
      EXPECT_TRUE(result->objects.empty());
    }
  }
}

TEST(DoctypeRefusal, TheDocumentsReadWithoutOne) {
  // The same documents without a DOCTYPE (and without the entity) are read in every encoding:
  // what the cases below refuse is the DOCTYPE alone.
  for (const Encoding& encoding : kEncodings) {
    SCOPED_TRACE(encoding.name);
    std::string description = Description("");
    description.replace(description.find(" &name;"), 7, "");
    DeviceDescription root;
    ASSERT_EQ(
        ParseDeviceDescription(Encode(encoding, description), "http://10.0.0.2:8200/d.xml", &root),
        XmlStatus::kOk);
    EXPECT_EQ(root.friendlyName, "Caf\xC3\xA9");
    std::unique_ptr<BrowseResult> result =
        ParseBrowseAnswer(Encode(encoding, Answer("", EscapeXml(Didl("", "Caf&#233;")))));
    ASSERT_EQ(result->error, kBrowseOk);
    ASSERT_EQ(result->objects.size(), 1u);
    EXPECT_EQ(result->objects[0].title, "Caf\xC3\xA9");
  }
}

TEST(DoctypeRefusal, RefusedInDescriptionsInEveryEncoding) {
  for (const Encoding& encoding : kEncodings) {
    for (const Doctype& doctype : kDoctypes) {
      SCOPED_TRACE(std::string(encoding.name) + ", " + doctype.name);
      DeviceDescription root;
      EXPECT_EQ(ParseDeviceDescription(Encode(encoding, Description(WithDoctype(doctype, "root"))),
                                       "http://10.0.0.2:8200/d.xml", &root),
                XmlStatus::kDoctype);
      EXPECT_TRUE(root.friendlyName.empty());
    }
  }
}

TEST(DoctypeRefusal, RefusedInSoapAnswersInEveryEncoding) {
  for (const Encoding& encoding : kEncodings) {
    for (const Doctype& doctype : kDoctypes) {
      SCOPED_TRACE(std::string(encoding.name) + ", " + doctype.name);
      ExpectRefused(Encode(encoding, Answer(WithDoctype(doctype, "s:Envelope"),
                                            EscapeXml(Didl("", "Caf&#233; &name;")))));
    }
  }
}

TEST(DoctypeRefusal, RefusedInResultTextsInEveryEncoding) {
  for (const Encoding& encoding : kEncodings) {
    for (const Doctype& doctype : kDoctypes) {
      const std::string didl = Didl(WithDoctype(doctype, "DIDL-Lite"), "Caf&#233; &name;");
      const struct {
        const char* name;
        std::string result;
      } results[] = {
          {"escaped", EscapeXml(didl)},
          {"in CDATA", "<![CDATA[" + didl + "]]>"},
          {"escaped, after a declaration of its own",
           EscapeXml("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + didl)},
          {"escaped, after white space", "\r\n  " + EscapeXml(didl)},
      };
      for (const auto& result : results) {
        SCOPED_TRACE(std::string(encoding.name) + ", " + doctype.name + ", " + result.name);
        ExpectRefused(Encode(encoding, Answer("", result.result)));
      }
    }
  }
}

TEST(DoctypeRefusal, NamesItsReason) {
  EXPECT_STREQ(XmlStatusText(XmlStatus::kDoctype), "a DOCTYPE is refused");
  EXPECT_EQ(BrowseFailureText(kBrowseDoctypeRefused), "a DOCTYPE is refused");
  EXPECT_EQ(BrowseFailureText(kBrowseMalformedAnswer), "unreadable answer");
}

}  // namespace
}  // namespace lumenhall
