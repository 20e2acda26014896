/*
 * Drives the HTTP server of a plugin over in-memory streams and checks what it parses from its
 * input and what it writes to its output. Receive builds a server on a given Reader, registers the
 * route batches and only then calls ReceiveRequest, so the routes exist before the path is
 * matched. ReadBody afterwards pulls the body out of the request; faults in the head come back
 * from ReceiveRequest, faults in the body only from that later read. Send is the counterpart for
 * responses and keeps what was written for an exact comparison. Most error cases match just a part
 * of the error text.
 */
#include "common/plugin/protocol/http/ServerHTTP.h"

#include <cstring>
#include <random>

#include <gtest/gtest.h>

namespace plugin::protocol::http {
namespace {

using Strings = std::vector<std::string>;
using namespace std::string_literals;

// Hands out the given chunks one Read at a time, like a pipe whose writer
// never closes it: a Read after the last chunk fails the test instead of
// blocking forever.
class ScriptedReader final : public Reader {
 public:
  explicit ScriptedReader(Strings chunks) : chunks_(std::move(chunks)) {}

  // Serves from one chunk per call, even when the buffer has room for more. A chunk longer than
  // the buffer goes out in pieces: "hello" read with a size of 2 comes as "he", "ll" and "o", and
  // only the last call moves next_ on.
  [[nodiscard]] Result<std::size_t> Read(char* buffer, std::size_t size) override {
    ++reads_;
    if (next_ == chunks_.size()) {
      // ADD_FAILURE records the failure but does not leave the function, so an error is still
      // returned to make the caller stop reading.
      ADD_FAILURE() << "read past the bytes of the request";
      return {0, MakeError("would block")};
    }
    std::string& chunk = chunks_[next_];
    const std::size_t n = std::min(size, chunk.size());
    std::memcpy(buffer, chunk.data(), n);
    // Cutting off the served bytes keeps the rest at the front of the chunk, so no offset into it
    // is needed.
    chunk.erase(0, n);
    if (chunk.empty()) {
      ++next_;
    }
    return {n, nullptr};
  }
  // Counts the calls, not the bytes, and includes a call made after the last chunk.
  [[nodiscard]] int Reads() const { return reads_; }

 private:
  Strings chunks_;
  // Index of the chunk being served; equal to the number of chunks once the script is used up.
  std::size_t next_ = 0;
  int reads_ = 0;
};

// An endless header line: shows how much the reader buffers before giving up.
class EndlessHeaderReader final : public Reader {
 public:
  // Fills the whole buffer on every call and never reports an end. The position in the stream is
  // kept across calls, so the buffer size does not matter: with a size of 10 the first call gives
  // "GET / HTTP" and the second goes on with "/1.1".
  [[nodiscard]] Result<std::size_t> Read(char* buffer, std::size_t size) override {
    const std::string_view start = "GET / HTTP/1.1\r\nX-Long: ";
    std::size_t n = 0;
    for (; n < size; ++n, ++total_) {
      buffer[n] = total_ < start.size() ? start[total_] : 'a';
    }
    return {n, nullptr};
  }
  // Bytes handed out so far, which bounds from above what the server can have buffered.
  [[nodiscard]] std::size_t Total() const { return total_; }

 private:
  std::size_t total_ = 0;
};

// Fails on the first Read with a fixed text, so a test can tell that the error of the stream
// itself came through.
class FailingReader final : public Reader {
 public:
  [[nodiscard]] Result<std::size_t> Read(char* /*buffer*/, std::size_t /*size*/) override {
    return {0, MakeError("disk on fire")};
  }
};

// Keeps the data of each Write as its own string, so a test sees how many calls were made and
// where one ended, not only the joined bytes.
class RecordingWriter final : public Writer {
 public:
  [[nodiscard]] Error Write(std::string_view data) override {
    // Builds an owned string, since the view need not outlive the call.
    writes.emplace_back(data);
    return nullptr;
  }
  Strings writes;
};

// Outcome of one receive. Members are destroyed in reverse order of declaration, so server has to
// stay first: the request is then released before the routes it points at.
struct Received {
  std::unique_ptr<Server> server;  // owns the routes the request points at
  std::shared_ptr<Request> request;
  Error err;
};

// Runs one full receive. The batches are registered one after the other, in the order given, which
// the routing test relies on. The check inside does not stop the test, so callers must look at err
// before they use the request.
Received Receive(std::shared_ptr<Reader> input, std::vector<std::vector<Route>> routeBatches = {}) {
  Received r;
  // The output is needed only to build the server; nothing looks at it here.
  r.server = ServerHTTPFactory::GetServer(std::move(input), std::make_shared<StringWriter>());
  for (auto& batch : routeBatches) {
    r.server->RegisterRoutes(std::move(batch));
  }
  auto [request, err] = r.server->ReceiveRequest();
  r.request = std::move(request);
  r.err = err;
  // Compares two bools that must differ: a null request gives true and needs a set error, for
  // which IsNil is false. With both present the pair is false and false, with neither it is true
  // and true, and each of these fails.
  EXPECT_NE(r.request == nullptr, r.err.IsNil()) << "exactly one of request and error";
  return r;
}

// Serves the whole text from a StringReader. String literals land here too, because they convert
// to std::string but not to a shared_ptr.
Received Receive(const std::string& input, std::vector<std::vector<Route>> routeBatches = {}) {
  return Receive(std::make_shared<StringReader>(input), std::move(routeBatches));
}

// Turns a null Body into an error instead of dereferencing it. A case that wants an empty body
// without an error therefore also proves that Body is set when the request has no framing headers.
Result<std::string> ReadBody(const Request& request) {
  if (!request.Body) {
    return {{}, MakeError("Body is null")};
  }
  return ReadAll(*request.Body);
}

// Header names are compared in one spelling: upper case at the start and after a hyphen, lower
// case elsewhere. An underscore starts no new word, so Weird_Name! becomes Weird_name!. Blanks
// around a value are trimmed, and a folded line is joined to the one before it with a single
// space.
TEST(ReceiveRequest, KeepsEveryFieldUnderItsCanonicalName) {
  const auto r = Receive(
      "GET /asset/list?x=1&y=2 HTTP/1.1\r\n"
      "host: agent\r\n"
      "x-request-id: first\r\n"
      "Content-TYPE:application/json  \r\n"
      "X-REQUEST-ID:   second\t\r\n"
      "X-Folded: one\r\n"
      "  two\r\n"
      "Weird_Name!: v\r\n"
      "\r\n");
  ASSERT_FALSE(r.err) << r.err.Text();
  const Request& req = *r.request;
  // Path keeps the target as sent, query included.
  EXPECT_EQ(req.Path, "/asset/list?x=1&y=2");
  EXPECT_EQ(req.headers.GetKeyValues("Host"), Strings{"agent"});
  // Fields whose names differ only in case are collected under one key, in the order they arrived.
  EXPECT_EQ(req.headers.GetKeyValues("X-Request-Id"), (Strings{"first", "second"}));
  EXPECT_EQ(req.headers.GetKeyValues("Content-Type"), Strings{"application/json"});
  EXPECT_EQ(req.headers.GetKeyValues("X-Folded"), Strings{"one two"});
  EXPECT_EQ(req.headers.GetKeyValues("Weird_name!"), Strings{"v"});
  // Six fields were sent, but two of them share X-Request-Id, which leaves five names.
  EXPECT_EQ(req.headers.All().size(), 5U);
  EXPECT_TRUE(req.Params.empty());
  // Receiving leaves TransactionID empty although X-Request-Id was sent.
  EXPECT_EQ(req.TransactionID, "");
  EXPECT_EQ(req.route, nullptr);
  // No route was registered, so PathParams holds no value at all; a match without placeholders
  // would give an empty map instead.
  EXPECT_FALSE(req.PathParams.has_value());
}

// In each case ReceiveRequest itself must succeed, even when the body is broken, because the
// framing is decoded only while the body is read.
TEST(ReceiveRequest, FramesTheBodyAndLeavesItToTheBodyReader) {
  struct Case {
    std::string name;
    std::string input;
    // Compared only when no error is wanted; what a failing read returned besides its error is not
    // checked.
    std::string wantBody;
    std::string wantBodyErr;  // part of the Body reader's error, "" for none
  };
  // Ends after the Host line without the blank line, so that each case can add its own framing
  // headers and then close the head.
  const std::string get = "POST /asset HTTP/1.1\r\nHost: a\r\n";
  // Chunk sizes are hexadecimal: A is 10 bytes, and 1000000 is 16777216, exactly 16 MiB. So
  // 1000001 is one byte over the limit, and so is a chunk of 1 followed by one of 1000000. The
  // size 10000000000000000 is 2 to the power 64 and fails as a number, before any limit on the
  // data. A Content-Length of 16777216 is still allowed, so that case fails only because the input
  // ends after five bytes.
  const Case cases[] = {
      {"no framing ignores what follows", get + "\r\nsurplus bytes", "", ""},
      {"content length", get + "Content-Length: 5\r\n\r\nhelloSURPLUS", "hello", ""},
      {"content length zero", get + "Content-Length: 0\r\n\r\nSURPLUS", "", ""},
      {"identical content lengths", get + "Content-Length: 2\r\nContent-Length: 2\r\n\r\nhiX", "hi", ""},
      {"bare line feeds", "POST / HTTP/1.1\nContent-Length: 2\n\nhiX", "hi", ""},
      {"chunked with extensions and trailer",
       get + "Transfer-Encoding: chunked\r\n\r\n5;name=value\r\nhello\r\n6 ; x\r\n world\r\n0\r\nX-Trailer: "
             "t\r\n\r\nSURPLUS",
       "hello world", ""},
      {"chunked hex sizes and bare line feeds", get + "Transfer-Encoding: Chunked\r\n\r\nA\nabcdefghij\n0\n\n",
       "abcdefghij", ""},
      {"chunked wins over content length",
       get + "Content-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", "ok", ""},
      {"short body", get + "Content-Length: 10\r\n\r\nhello", "", "unexpected EOF"},
      {"bad chunk size", get + "Transfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n", "", "chunk size"},
      {"chunk longer than its size", get + "Transfer-Encoding: chunked\r\n\r\n2\r\nhello\r\n0\r\n\r\n", "",
       "chunk data"},
      {"chunk size too large", get + "Transfer-Encoding: chunked\r\n\r\n10000000000000000\r\n", "", "chunk size"},
      {"truncated chunk", get + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel", "", "unexpected EOF"},
      {"missing last chunk", get + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", "", "unexpected EOF"},
      {"truncated trailer", get + "Transfer-Encoding: chunked\r\n\r\n0\r\nX-T: 1\r\n", "", "unexpected EOF"},
      {"content length at the limit", get + "Content-Length: 16777216\r\n\r\nhello", "", "unexpected EOF"},
      {"chunk over the limit", get + "Transfer-Encoding: chunked\r\n\r\n1000001\r\nabc", "", "16 MiB"},
      {"chunks adding up over the limit", get + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n1000000\r\nabc", "",
       "16 MiB"},
  };
  for (const auto& c : cases) {
    const auto r = Receive(c.input);
    ASSERT_FALSE(r.err) << c.name << ": " << r.err.Text();
    auto [body, err] = ReadBody(*r.request);
    if (c.wantBodyErr.empty()) {
      EXPECT_FALSE(err) << c.name << ": " << err.Text();
      EXPECT_EQ(body, c.wantBody) << c.name;
      continue;
    }
    ASSERT_TRUE(err) << c.name;
    EXPECT_NE(err.Text().find(c.wantBodyErr), std::string::npos) << c.name << ": " << err.Text();
    // One byte is enough to ask again. If this read succeeded, bytes left over from the broken
    // framing could pass for body data.
    char byte = 0;
    auto [n, again] = r.request->Body->Read(&byte, 1);
    EXPECT_TRUE(again) << c.name << ": a failed body keeps failing";
  }
}

// These faults must be found before a request is handed out, so the error has to come from
// ReceiveRequest and no body is read.
TEST(ReceiveRequest, RefusesMalformedRequests) {
  struct Case {
    std::string name;
    std::string input;
    std::string wantErr;  // part of the error text
  };
  // A complete and valid request line, so that cases starting with it can only fail on the headers
  // they add.
  const std::string ok = "GET / HTTP/1.1\r\n";
  // The Content-Length cases separate two checks. 9223372036854775807 is the largest signed 64-bit
  // value; it parses and then fails the 16 MiB limit, while one more already fails as a number.
  // 16777217 is the first length over the limit. The huge header is 2 MiB in a single line, twice
  // the 1 MiB allowed for the head.
  const Case cases[] = {
      {"request line cut short", "GET / HTT", "unexpected EOF"},
      {"end inside the headers", ok + "Host: a\r\n", "unexpected EOF"},
      {"two-part request line", "GET /\r\n\r\n", "malformed HTTP request"},
      {"four-part request line", "GET / HTTP/1.1 x\r\n\r\n", "malformed HTTP request"},
      {"doubled space", "GET  / HTTP/1.1\r\n\r\n", "malformed HTTP request"},
      {"blank request line", "\r\nGET / HTTP/1.1\r\n\r\n", "malformed HTTP request"},
      {"method not a token", "G(T / HTTP/1.1\r\n\r\n", "invalid method"},
      {"version without minor", "GET / HTTP/1\r\n\r\n", "HTTP version"},
      {"version lower case", "GET / http/1.1\r\n\r\n", "HTTP version"},
      {"two-digit version", "GET / HTTP/10.0\r\n\r\n", "HTTP version"},
      {"version without digits", "GET / HTTP/x.y\r\n\r\n", "HTTP version"},
      {"relative target", "GET asset HTTP/1.1\r\n\r\n", "invalid request target"},
      {"asterisk target", "GET * HTTP/1.1\r\n\r\n", "invalid request target"},
      {"url without authority", "GET http:/asset HTTP/1.1\r\n\r\n", "invalid request target"},
      {"url without scheme", "GET ://host/ HTTP/1.1\r\n\r\n", "invalid request target"},
      {"control byte in target", "GET /a\x01z HTTP/1.1\r\n\r\n", "invalid request target"},
      {"header without colon", ok + "Host a\r\n\r\n", "malformed header line"},
      {"space in header name", ok + "Bad Name: a\r\n\r\n", "malformed header line"},
      {"space before colon", ok + "Host : a\r\n\r\n", "malformed header line"},
      {"empty header name", ok + ": a\r\n\r\n", "malformed header line"},
      {"first header line indented", ok + " Host: a\r\n\r\n", "malformed header line"},
      {"two Host headers", ok + "Host: a\r\nhost: a\r\n\r\n", "Host"},
      {"content length not digits", ok + "Content-Length: 1x\r\n\r\n", "Content-Length"},
      {"content length negative", ok + "Content-Length: -1\r\n\r\n", "Content-Length"},
      {"content length empty", ok + "Content-Length: \r\n\r\n", "Content-Length"},
      {"content length overflows", ok + "Content-Length: 99999999999999999999\r\n\r\n", "Content-Length"},
      {"content length past the signed range", ok + "Content-Length: 9223372036854775808\r\n\r\n", "Content-Length"},
      {"content length at the signed range", ok + "Content-Length: 9223372036854775807\r\n\r\n", "16 MiB"},
      {"content length with a sign", ok + "Content-Length: +1\r\n\r\n", "Content-Length"},
      {"content lengths differ", ok + "Content-Length: 1\r\nContent-Length: 2\r\n\r\n", "Content-Length"},
      {"content length over 16 MiB", ok + "Content-Length: 16777217\r\n\r\n", "16 MiB"},
      {"gzip coding", ok + "Transfer-Encoding: gzip\r\n\r\n", "transfer coding"},
      {"coding list", ok + "Transfer-Encoding: gzip, chunked\r\n\r\n", "transfer coding"},
      {"two coding fields", ok + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", "transfer coding"},
      {"one huge header", ok + "X-Big: " + std::string(2 << 20, 'a') + "\r\n\r\n", "1 MiB"},
      {"many headers",
       ok +
           [] {
             std::string many;
             for (int i = 0; i < 20000; ++i) {
               // Each line is 9 + 60 + 2 = 71 bytes, so 20000 of them make 1420000 bytes, more
               // than the 1048576 allowed. No line is large on its own; the limit has to hold for
               // their sum.
               many += "X-Field: " + std::string(60, 'v') + "\r\n";
             }
             // The blank line completes the head, so the refusal cannot come from an early end of
             // input.
             return many + "\r\n";
           }(),
       "1 MiB"},
  };
  for (const auto& c : cases) {
    const auto r = Receive(c.input);
    // The first case without an error ends the test, whereas a wrong text only marks it as failed
    // and the loop goes on.
    ASSERT_TRUE(r.err) << c.name;
    EXPECT_NE(r.err.Text().find(c.wantErr), std::string::npos) << c.name << ": " << r.err.Text();
  }
}

TEST(ReceiveRequest, EndOfInputBeforeAnythingSaysEOF) {
  const auto r = Receive("");
  // Compared as a whole, since a search for "EOF" would also accept the "unexpected EOF" that a
  // request cut short gives.
  EXPECT_EQ(r.err.Text(), "EOF");
  EXPECT_EQ(r.request, nullptr);
}

TEST(ReceiveRequest, ReturnsTheErrorOfTheStream) {
  const auto r = Receive(std::make_shared<FailingReader>());
  // The exact match shows that nothing is added to the stream's own error.
  EXPECT_EQ(r.err.Text(), "disk on fire");
}

// The header line never ends, so a server that waited for its line feed before checking the size
// would never return.
TEST(ReceiveRequest, StopsBufferingAnOversizedHeaderSection) {
  auto input = std::make_shared<EndlessHeaderReader>();
  const auto r = Receive(input);
  ASSERT_TRUE(r.err);
  // 1U << 20 is the 1 MiB limit; the further 4096 bytes leave room for reading ahead, as Total
  // counts what was handed out rather than what was parsed.
  EXPECT_LE(input->Total(), (1U << 20) + 4096U);
}

// The agent may keep the pipe open: the reader must return as soon as it
// has what it needs, and the body reader must stop at the body's end.
TEST(ReceiveRequest, NeverReadsPastTheRequest) {
  struct Case {
    std::string name;
    std::string head;
    std::string body;
    std::string wantBody;
  };
  const Case cases[] = {
      {"no body", "GET /asset HTTP/1.1\r\nHost: a\r\n\r\n", "", ""},
      {"content length", "POST /asset HTTP/1.1\r\nContent-Length: 5\r\n\r\n", "hello", "hello"},
      {"chunked", "POST /asset HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "3;e=1\r\nabc\r\n0\r\nT: 1\r\n\r\n",
       "abc"},
  };
  for (const auto& c : cases) {
    // Whole parts, then one byte per Read, which splits every line.
    for (const bool byteWise : {false, true}) {
      Strings chunks;
      if (byteWise) {
        // With one character per chunk, even the carriage return and the line feed of one line end
        // arrive in separate reads.
        for (const char ch : c.head + c.body) {
          chunks.emplace_back(1, ch);
        }
      } else {
        chunks = {c.head};
        // An empty chunk would come out as a Read of 0 bytes without an error, so a request
        // without a body adds none.
        if (!c.body.empty()) {
          chunks.push_back(c.body);
        }
      }
      const std::string name = c.name + (byteWise ? " byte-wise" : "");
      // The test keeps its own pointer to the reader, to ask for the count after the server has
      // used it.
      auto input = std::make_shared<ScriptedReader>(chunks);
      const auto r = Receive(input);
      ASSERT_FALSE(r.err) << name << ": " << r.err.Text();
      // Has to come before ReadBody, which adds reads of its own. The head of "no body" has 21 + 9
      // + 2 = 32 bytes, so byte-wise it takes 32 reads, and as a whole part just one.
      EXPECT_EQ(input->Reads(), byteWise ? static_cast<int>(c.head.size()) : 1) << name << ": the body is read lazily";
      // Reading to the end of the body must not ask for more input: for the chunked case it stops
      // at the blank line after the trailer, and one Read further would trip the ScriptedReader.
      auto [body, err] = ReadBody(*r.request);
      EXPECT_FALSE(err) << name << ": " << err.Text();
      EXPECT_EQ(body, c.wantBody) << name;
    }
  }
}

// Makes a handler that ignores its request and answers with the given text as TransactionID, which
// lets a test tell which route was matched. The text is captured by value because the handler
// outlives this call.
HandleRoute Marker(std::string text) {
  return [text](Request&) {
    auto response = std::make_shared<Response>();
    response->TransactionID = text;
    return HandleResult{response, nullptr};
  };
}

// The first registered match wins, not the closest one: /asset/42 goes to /asset/{id}, which
// stands before the literal path. Later batches rank behind earlier ones, so the second /asset is
// not reached either.
TEST(ReceiveRequest, RoutesByPathInRegistrationOrder) {
  struct Case {
    std::string target;
    std::optional<std::string> wantRoute;  // the marker of the matched handler
    // No value means that no route matched; an empty map means a match on a path without
    // placeholders.
    std::optional<std::map<std::string, std::string>> wantParams;
  };
  const Case cases[] = {
      {"/asset", "asset", std::map<std::string, std::string>{}},
      {"/asset?x=1", "asset", std::map<std::string, std::string>{}},
      {"http://localhost/asset?x=1", "asset", std::map<std::string, std::string>{}},
      {"http:///asset", "asset", std::map<std::string, std::string>{}},
      {"http:///asset/7?x=1", "item", std::map<std::string, std::string>{{"id", "7"}}},
      {"/asset/", std::nullopt, std::nullopt},
      {"/asset/42", "item", std::map<std::string, std::string>{{"id", "42"}}},
      {"/later", "later", std::map<std::string, std::string>{}},
      {"/nothing", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Built anew for each case because Receive moves the batches into the server.
    std::vector<std::vector<Route>> batches = {
        {{"/asset", Marker("asset")}, {"/asset/{id}", Marker("item")}, {"/asset/42", Marker("never")}},
        {{"/later", Marker("later")}, {"/asset", Marker("never")}},
    };
    const auto r = Receive("GET " + c.target + " HTTP/1.1\r\n\r\n", std::move(batches));
    ASSERT_FALSE(r.err) << c.target << ": " << r.err.Text();
    // Only the matching works on the shortened path; Path itself still holds the full target.
    EXPECT_EQ(r.request->Path, c.target);
    EXPECT_EQ(r.request->PathParams, c.wantParams) << c.target;
    // An assertion that ends the test, since the lines below dereference wantRoute whenever a
    // route was found.
    ASSERT_EQ(r.request->route != nullptr, c.wantRoute.has_value()) << c.target;
    if (r.request->route) {
      EXPECT_EQ(r.request->route->Handle(*r.request).response->TransactionID, *c.wantRoute) << c.target;
    }
  }
}

// Any one-digit version is read and routed; the answer stays HTTP/1.1.
TEST(ReceiveRequest, ReadsEveryOneDigitVersion) {
  for (const std::string version : {"HTTP/0.9", "HTTP/1.0", "HTTP/1.1", "HTTP/2.0", "HTTP/9.9"}) {
    // The nested braces stand for one batch that holds one route.
    const auto r = Receive("GET /asset " + version + "\r\nHost: a\r\n\r\n", {{{"/asset", Marker("asset")}}});
    ASSERT_FALSE(r.err) << version << ": " << r.err.Text();
    EXPECT_EQ(r.request->Path, "/asset") << version;
    EXPECT_NE(r.request->route, nullptr) << version;
  }
}

// No outcome is prescribed: the inputs must not crash or hang the server. Receive still checks for
// each of them that there is either a request or an error.
TEST(ReceiveRequest, SurvivesGarbage) {
  // The explicit length keeps the four null bytes, where a plain literal would end at the first.
  // The chunk size of sixteen f digits is the largest unsigned 64-bit value, which would wrap
  // around if anything were added to it.
  Strings inputs = {
      std::string("\0\0\0\0", 4),
      "\r\n\r\n\r\n",
      "\n",
      "GET",
      "GET / HTTP/1.1\r",
      "GET / HTTP/1.1\r\n\r",
      "GET / HTTP/1.1\r\n:\r\n\r\n",
      "GET / HTTP/1.1\r\n\t\r\n\r\n",
      "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\nx",
      "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n-1\r\n",
      "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n;\r\n",
      "GET / HTTP/1.1\r\nContent-Length: 9223372036854775807\r\n\r\nabc",
      "GET /%%%%/{}/%zz/%/ HTTP/1.1\r\n\r\n",
      "GET http://[::1]:/\xff\xfe HTTP/1.1\r\n\r\n",
      std::string(5000, '\xff'),
  };
  // Damaged copies of a valid request reach the less travelled paths.
  const std::string valid =
      "POST /asset/{7}?q HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n4;x\r\nabcd\r\n0\r\nT: v\r\n\r\n";
  // The fixed seed gives the same inputs on each run, so a failure can be repeated. Taking
  // remainders instead of using a standard distribution also keeps them the same across standard
  // libraries.
  std::mt19937 random(12345);
  for (int i = 0; i < 300; ++i) {
    std::string damaged = valid;
    // Makes one to four edits and stops early once nothing is left, because the remainder by a
    // size of zero is undefined.
    for (int edits = 1 + static_cast<int>(random() % 4); edits > 0 && !damaged.empty(); --edits) {
      const std::size_t at = random() % damaged.size();
      switch (random() % 3) {
        case 0: damaged[at] = static_cast<char>(random() % 256); break;
        // Removes one to eight bytes; erase stops at the end of the string when fewer remain.
        case 1: damaged.erase(at, 1 + random() % 8); break;
        // The literal holds nine characters, so the 9 has to change together with it. They are
        // separators of the head, the chunks and the route patterns.
        default: damaged.insert(at, std::string(1, "\r\n:; 0{}%"[random() % 9])); break;
      }
    }
    inputs.push_back(damaged);
  }
  for (const auto& input : inputs) {
    std::vector<std::vector<Route>> batches = {{{"/asset/{id}", Marker("a")}, {"/{x:.*}", Marker("b")}}};
    const auto r = Receive(input, std::move(batches));
    // Reading the body sends the damaged chunk data through the decoder as well; both success and
    // failure are fine here.
    if (r.request) {
      (void)ReadBody(*r.request);
    }
  }
}

// Sends one response and returns the bytes written, or an empty string if there were none. Without
// err the send must succeed; with err the outcome is passed to the caller instead. It suits small
// bodies only, because large and streamed ones take more than one Write.
std::string Send(Response& response, Error* err = nullptr) {
  auto writer = std::make_shared<RecordingWriter>();
  auto server = ServerHTTPFactory::GetServer(std::make_shared<StringReader>(""), writer);
  const Error sent = server->SendResponse(response);
  if (err) {
    *err = sent;
  } else {
    EXPECT_FALSE(sent) << sent.Text();
  }
  // At most one rather than exactly one, since a failed send may write nothing.
  EXPECT_LE(writer->writes.size(), 1U) << "the response goes out in one Write";
  return writer->writes.empty() ? std::string() : writer->writes.front();
}

TEST(SendResponse, WritesARefusedPathExactly) {
  Response response;
  response.TransactionID = "tx-1";
  // This one call accounts for the status, the plain-text body and the error code header expected
  // below. The transaction ID goes out as X-Request-Id.
  response.SetError(404, MakeError("ErrInvalidPluginPath"));
  EXPECT_EQ(Send(response),
            "HTTP/1.1 404 Not Found\r\n"
            "Connection: close\r\n"
            "Content-Type: text/plain\r\n"
            "X-Request-Id: tx-1\r\n"
            "Zentravox-Plugin-Error-Code: ErrInvalidPluginPath\r\n"
            "\r\n"
            "ErrInvalidPluginPath");
}

// Connection comes first and the other headers follow in byte order, which puts b-lower behind all
// names that start with an upper-case letter.
TEST(SendResponse, WritesHeadersSortedCleanedAndFiltered) {
  Response response;
  response.headers.SetKeyValues("b-lower", {"after the upper-case names"});
  response.headers.SetKeyValues("B-Two", {"first", "second"});
  response.headers.SetKeyValues("A-Padded", {" \t padded \t "});
  // Carriage return and line feed each become a blank, so a value cannot start a header line of
  // its own. The last one is then trimmed, which leaves "a  Set-Cookie: x" with two blanks inside.
  response.headers.SetKeyValues("Injected", {"a\r\nSet-Cookie: x\r"});
  // Other control bytes are dropped, not replaced, and so is the tab inside the value, which
  // leaves one blank before "end". The s suffix keeps the bytes after the null.
  response.headers.SetKeyValues("Controls", {"\x1b[2Jhook\0\x7f\x01 \tend\x1f"s});
  response.headers.SetKeyValues("Empty", {""});
  // A name without values writes no line, whereas the single empty value above writes an empty
  // header.
  response.headers.SetKeyValues("No-Values", {});
  // Replaced by the TransactionID of the response, which is empty here, so one empty line goes out
  // and both stale values are gone.
  response.headers.SetKeyValues("X-Request-Id", {"stale", "stale"});
  // Headers that describe the framing of a body are left out, whatever the case of their names, as
  // the body goes out unframed.
  response.headers.SetKeyValues("Content-Length", {"99"});
  response.headers.SetKeyValues("transfer-encoding", {"chunked"});
  response.headers.SetKeyValues("Trailer", {"X"});
  // A name with a blank or a colon, or an empty one, cannot form a valid header line and is
  // skipped.
  response.headers.SetKeyValues("Bad Name", {"x"});
  response.headers.SetKeyValues("Bad:Name", {"x"});
  response.headers.SetKeyValues("", {"x"});
  // The length of 10 counts 3 + 2 + 1 + 4 bytes and keeps the null. The cleaning applies to
  // headers only, so the body must arrive byte for byte.
  response.Body = std::make_shared<StringReader>(std::string("raw\r\n\0body", 10));
  EXPECT_EQ(Send(response),
            "HTTP/1.1 200 OK\r\n"
            "Connection: close\r\n"
            "A-Padded: padded\r\n"
            "B-Two: first\r\n"
            "B-Two: second\r\n"
            "Controls: [2Jhook end\r\n"
            "Empty: \r\n"
            "Injected: a  Set-Cookie: x\r\n"
            "X-Request-Id: \r\n"
            "b-lower: after the upper-case names\r\n"
            "\r\n"
            "raw\r\n\0body"s);
}

TEST(SendResponse, WritesTheReasonPhraseOfTheStatus) {
  struct Case {
    ResponseStatus status;
    std::string want;
  };
  // A status without a known phrase gets "status code" and its number. The status itself is padded
  // to three digits, so 99 becomes 099, while the phrase keeps the plain number.
  const Case cases[] = {
      {200, "HTTP/1.1 200 OK\r\n"},
      {204, "HTTP/1.1 204 No Content\r\n"},
      {400, "HTTP/1.1 400 Bad Request\r\n"},
      {413, "HTTP/1.1 413 Content Too Large\r\n"},
      {500, "HTTP/1.1 500 Internal Server Error\r\n"},
      {505, "HTTP/1.1 505 HTTP Version Not Supported\r\n"},
      {599, "HTTP/1.1 599 status code 599\r\n"},
      {99, "HTTP/1.1 099 status code 99\r\n"},
  };
  for (const auto& c : cases) {
    Response response;
    response.Status = c.status;
    response.Body = std::make_shared<StringReader>("kept");
    const std::string out = Send(response);
    EXPECT_EQ(out.substr(0, c.want.size()), c.want);
    // The last 8 characters are the two line ends that close the head and the 4 bytes of the body.
    EXPECT_EQ(out.substr(out.size() - 8), "\r\n\r\nkept") << c.status << ": the body is written whatever the status";
  }
}

TEST(SendResponse, WritesNothingWhenTheBodyFails) {
  Response response;
  response.Body = std::make_shared<FailingReader>();
  Error err;
  // The body has to be read before the head is written; otherwise the output would already carry a
  // 200 status when the error shows up.
  EXPECT_EQ(Send(response, &err), "");
  EXPECT_EQ(err.Text(), "disk on fire");
}

// A body that writes itself in pieces and must never be read whole.
class StreamedBody final : public Reader, public WriterTo {
 public:
  // Any attempt to read this body makes SendResponse fail, so success proves that WriteTo was
  // used.
  [[nodiscard]] Result<std::size_t> Read(char* /*buffer*/, std::size_t /*size*/) override {
    return {0, MakeError("read whole")};
  }
  // Writes in two calls and gives up at the first error.
  [[nodiscard]] Error WriteTo(Writer& writer) override {
    if (Error err = writer.Write("{\"a\":")) {
      return err;
    }
    return writer.Write("1}\n");
  }
};

TEST(SendResponse, LargeAndStreamedBodiesFollowTheHeadUncopied) {
  const std::string head =
      "HTTP/1.1 200 OK\r\n"
      "Connection: close\r\n"
      "X-Request-Id: tx-2\r\n"
      "\r\n";
  struct Case {
    std::string name;
    std::shared_ptr<Reader> body;
    // The expected Write calls in order, so the test checks where they split as well as their
    // bytes.
    Strings want;
  };
  // At 1 MiB the body must go out in a Write of its own instead of being joined to the head as
  // small bodies are.
  const std::string large(std::size_t{1} << 20, 'x');
  const Case cases[] = {
      {"streamed", std::make_shared<StreamedBody>(), {head, "{\"a\":", "1}\n"}},
      {"large", std::make_shared<StringReader>(large), {head, large}},
  };
  for (const auto& c : cases) {
    Response response;
    response.TransactionID = "tx-2";
    response.Body = c.body;
    auto writer = std::make_shared<RecordingWriter>();
    auto server = ServerHTTPFactory::GetServer(std::make_shared<StringReader>(""), writer);
    ASSERT_FALSE(server->SendResponse(response)) << c.name;
    EXPECT_EQ(writer->writes, c.want) << c.name;
  }
}

// The first input is empty, so a request for /new can only come from the second one. The first
// output must stay empty.
TEST(SetReqRespStream, ReplacesBothStreams) {
  auto first = std::make_shared<StringWriter>();
  auto server = ServerHTTPFactory::GetServer(std::make_shared<StringReader>(""), first);
  auto second = std::make_shared<StringWriter>();
  server->SetReqRespStream(std::make_shared<StringReader>("GET /new HTTP/1.1\r\n\r\n"), second);

  auto [request, err] = server->ReceiveRequest();
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(request->Path, "/new");
  Response response;
  ASSERT_FALSE(server->SendResponse(response));
  EXPECT_TRUE(first->Data().empty());
  // Searching backwards from position 0 can only match at the very start, which makes this a test
  // for a prefix.
  EXPECT_EQ(second->Data().rfind("HTTP/1.1 200 OK\r\n", 0), 0U);
}

}  // namespace
}  // namespace plugin::protocol::http
