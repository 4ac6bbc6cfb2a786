// The HTTP built-ins against a loopback server started by each test: what the server receives,
// and what the asynchronous HTTP event's map reports for answers, failures, redirects, silent
// servers and oversized answers.
#include "NetTestSupport.h"

#include <filesystem>
#include <fstream>

#include "support/ConsoleCapture.h"

namespace {

// Reads in binary mode, so the bytes are compared as they were stored. A file that cannot be
// opened gives an empty string, which makes a comparison with expected text fail.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The answers shared by most tests here, chosen by path alone. A Reply whose second field is true
// is held open after its text until the server is released. A path that is not listed gives 500,
// so a mistyped one shows up in the checks.
Reply Routes(const SeenRequest& r)
{
    // Sends X-Test twice on purpose, so that a test can see which of the two values is reported.
    if (r.path == "/hello") return Answer(200, "OK", "hello world", "X-Test: one\r\nX-Test: two\r\n");
    if (r.path == "/missing") return Answer(404, "Not Found", "not here");
    if (r.path == "/redirect") return Answer(302, "Found", "", "Location: /hello\r\n");
    if (r.path == "/empty") return Answer(200, "OK", "");
    if (r.path == "/silent") return {"", true};
    if (r.path == "/big") return Answer(200, "OK", std::string(5000, 'x'));
    if (r.path == "/big-unannounced") return Answer(200, "OK", std::string(5000, 'y'), "", false);
    // Announces 10 bytes, sends 4 and then holds the connection, which leaves the body unfinished
    // for as long as a test needs.
    if (r.path == "/trickle") return {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd", true};
    // Returns what the server received, so a test can check the method and body through the
    // event's result.
    if (r.path == "/echo") return Answer(200, "OK", r.method + "|" + r.body);
    return Answer(500, "Error", "no route");
}

TEST_F(NetTest, HttpGetAnswersWithItsIdTheBodyTheStatusAndTheFirstOfRepeatedHeaders)
{
    TestHttpServer server(Routes);
    const double id = Call("http_get", {Text(server.Url("/hello"))});
    // Asked before the first request is answered: the ids follow the order of the calls, not of
    // the answers.
    const double next = Call("http_get", {Text(server.Url("/hello"))});
    EXPECT_GE(id, 0);
    EXPECT_EQ(next, id + 1);

    const SeenEvent e = WaitFor(id);
    ASSERT_EQ(e.number, kAsyncEventHttp);
    EXPECT_EQ(e["url"], server.Url("/hello"));
    EXPECT_EQ(e["result"], "hello world");
    EXPECT_EQ(e["http_status"], "200");
    EXPECT_EQ(e["status"], "0");
    EXPECT_EQ(e.headers.at("X-Test"), "one");
    EXPECT_EQ(e.headers.at("Content-Length"), "11");
    EXPECT_EQ(WaitFor(next)["result"], "hello world");
    // The maps of the events are gone with them, and so are the records.
    EXPECT_EQ(async_load, -1);
    // The event carries the id of its header map as text. By now that map has been destroyed, and
    // the headers checked above are a copy kept in the recorded event.
    EXPECT_EQ(DsMap_Get(std::stoi(e["response_headers"])), nullptr);
    EXPECT_EQ(Async_CountRequests(), 0);
    EXPECT_EQ(server.Seen().at(0).method, "GET");
    EXPECT_EQ(server.Seen().at(0).headers.at("User-Agent"), "Quorvane HTTP");
}

TEST_F(NetTest, HttpBuiltinsRefuseUrlsThatAreNotHttp)
{
    // A refused URL must use up no id and list no record, which the two checks at the end compare
    // against this value.
    const int32_t before = Async_NextId();
    for (const char* url : {"ftp://127.0.0.1/x", "HTTP://127.0.0.1/x", "", "127.0.0.1/x"}) EXPECT_EQ(Call("http_get", {Text(url)}), -1) << url;
    // A number in place of the URL, or no argument at all, is answered with the same -1.
    EXPECT_EQ(Call("http_get", {Real(5)}), -1);
    EXPECT_EQ(Call("http_get", {}), -1);
    EXPECT_EQ(Call("http_post_string", {Text("file:///etc/passwd"), Text("a")}), -1);
    EXPECT_EQ(Call("http_get_file", {Text("gopher://x"), Text("a.txt")}), -1);
    EXPECT_EQ(Call("http_request", {Text("mailto:x"), Text("GET"), Real(-1), Text("")}), -1);
    EXPECT_EQ(Async_NextId(), before);
    EXPECT_EQ(Async_CountRequests(), 0);
}

// What the server receives from each request built-in.
TEST_F(NetTest, HttpPostAndRequestSendTheirMethodHeadersAndBody)
{
    TestHttpServer server(Routes);
    const double post = Call("http_post_string", {Text(server.Url("/echo")), Text("a=1&b=2")});
    // Waiting here before the next request is sent fixes the order in which the server sees the
    // two.
    EXPECT_EQ(WaitFor(post)["result"], "POST|a=1&b=2");

    const int32_t headers = DsMap_New();
    DsMap_AddString(headers, "X-Custom", "value 1");
    // A number in the header map goes out in its short text form, "7" and not "7.00".
    DsMap_AddReal(headers, "X-Number", 7);
    const double put = Call("http_request", {Text(server.Url("/echo")), Text("PUT"), Real(headers), Text("the body")});
    EXPECT_EQ(WaitFor(put)["result"], "PUT|the body");

    const auto seen = server.Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].headers.at("Content-Type"), "application/x-www-form-urlencoded");
    // With an Expect header the client would ask for a go-ahead before sending the body, which
    // this server's routes do not provide for.
    EXPECT_EQ(seen[0].headers.count("Expect"), 0u);
    EXPECT_EQ(seen[1].method, "PUT");
    EXPECT_EQ(seen[1].headers.at("X-Custom"), "value 1");
    EXPECT_EQ(seen[1].headers.at("X-Number"), "7");
}

// A buffer body is sent with min(used size, Content-Length) bytes, and the header says so.
TEST_F(NetTest, HttpRequestSendsABufferBodyCutToItsContentLength)
{
    TestHttpServer server(Routes);
    // Ten bytes are written in both cases. A Content-Length of 4 gives min(10, 4) = 4, so "0123"
    // is sent; 20 gives min(10, 20) = 10, so the header is corrected to "10".
    const struct {
        const char* length;
        const char* body;
        const char* header;
    } cases[] = {{"4", "0123", "4"}, {"20", "0123456789", "10"}};
    for (const auto& c : cases) {
        // The buffer has room for 16 bytes but only 10 get used. The second case would send 16 if
        // the capacity counted instead of the used size.
        const double buffer = Call("buffer_create", {Real(16), Real(1), Real(1)});
        for (int i = 0; i < 10; ++i) Call("buffer_write", {Real(buffer), Real(1), Real('0' + i)});
        const int32_t headers = DsMap_New();
        DsMap_AddString(headers, "Content-Length", c.length);
        // The type of the last argument decides what is sent: a string is the body itself, a
        // number is the id of a buffer.
        const double id = Call("http_request", {Text(server.Url("/echo")), Text("POST"), Real(headers), Real(buffer)});
        EXPECT_EQ(WaitFor(id)["result"], std::string("POST|") + c.body) << c.length;
        // The event has already arrived, so the last request the server saw is the one from this
        // pass.
        EXPECT_EQ(server.Seen().back().headers.at("Content-Length"), c.header) << c.length;
    }
}

// An empty buffer receives the answer at its position; it cannot be deleted before the event.
TEST_F(NetTest, HttpRequestWithAnEmptyBufferWritesTheAnswerIntoIt)
{
    TestHttpServer server(Routes);
    // Created with 4 bytes, fewer than the 11 of the answer, so the buffer has to grow to take it.
    const double buffer = Call("buffer_create", {Real(4), Real(1), Real(1)});
    const double id = Call("http_request", {Text(server.Url("/hello")), Text("GET"), Real(-1), Real(buffer)});
    EXPECT_NE(CallDescribed("buffer_delete", {Real(buffer)}).find("in use"), std::string::npos);
    const SeenEvent e = WaitFor(id);
    // With a buffer as the target, "result" holds the number of bytes written, not the text.
    EXPECT_EQ(e["result"], "11");
    EXPECT_EQ(e["contentLength"], "11");
    EXPECT_EQ(e["sizeDownloaded"], "11");
    EXPECT_EQ(e["status"], "0");
    IBuffer* b = Buffer_Get(static_cast<int32_t>(buffer));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b->m_pData), 11), "hello world");
    // The same call that was refused while the request was pending works once the event has been
    // performed.
    Call("buffer_delete", {Real(buffer)});
    EXPECT_EQ(Buffer_Get(static_cast<int32_t>(buffer)), nullptr);
}

// Two different statuses: httpStatus is the code the server sent, status is how the request itself
// ended, 0 for done and -1 for failed. They are strings because the event map is compared as text.
struct OutcomeCase {
    const char* what;
    const char* path;
    const char* result;
    const char* httpStatus;
    const char* status;
};

TEST_F(NetTest, HttpAnswersOfEveryKindReachTheirMaps)
{
    TestHttpServer server(Routes);
    // The two statuses are independent. A 404 with a body still counts as done, while a 200 with
    // an empty body counts as failed.
    const OutcomeCase cases[] = {
        {"a missing page keeps its body and status", "/missing", "not here", "404", "0"},
        {"a redirect is followed to its target", "/redirect", "hello world", "200", "0"},
        {"an empty body is a failed request", "/empty", "", "200", "-1"},
    };
    for (const OutcomeCase& c : cases) {
        const SeenEvent e = WaitFor(Call("http_get", {Text(server.Url(c.path))}));
        EXPECT_EQ(e["result"], c.result) << c.what;
        EXPECT_EQ(e["http_status"], c.httpStatus) << c.what;
        EXPECT_EQ(e["status"], c.status) << c.what;
    }
    // The redirect reports the headers of the page it ended on.
    const SeenEvent e = WaitFor(Call("http_get", {Text(server.Url("/redirect"))}));
    // Location was sent only with the 302, so finding it here would mean that the headers of both
    // answers had been mixed.
    EXPECT_EQ(e.headers.count("Location"), 0u);
    EXPECT_EQ(e.headers.at("X-Test"), "one");
}

TEST_F(NetTest, HttpRefusedConnectionFailsWithTheStatusItHadAndLogsTheError)
{
    // A port nobody listens on: bound once, then closed.
    int port = 0;
    {
        // The inner block destroys the server before the request is made, which leaves a port
        // number that was free a moment ago.
        TestHttpServer gone([](const SeenRequest&) { return Reply{}; });
        port = gone.Port();
    }
    DebugConsoleCapture log;
    const double id = Call("http_get", {Text("http://127.0.0.1:" + std::to_string(port) + "/x")});
    const SeenEvent e = WaitFor(id);
    ASSERT_EQ(e.number, kAsyncEventHttp);
    EXPECT_EQ(e["status"], "-1");
    // The value stays 200 even though no server answered, so a script has to look at "status" to
    // learn that the request failed.
    EXPECT_EQ(e["http_status"], "200");
    EXPECT_EQ(e["result"], "");
    EXPECT_NE(log.Text().find("HttpError:InternetConnect: "), std::string::npos) << log.Text();
}

TEST_F(NetTest, HttpRequestThatGetsNoAnswerEndsAfterTheTimeout)
{
    TestHttpServer server(Routes);
    // Shortened so that the test need not sit through the normal limit; /silent sends nothing
    // until it is released.
    Http_SetTimeoutMs(200);
    DebugConsoleCapture log;
    const SeenEvent e = WaitFor(Call("http_get", {Text(server.Url("/silent"))}));
    ASSERT_EQ(e.number, kAsyncEventHttp);
    EXPECT_EQ(e["status"], "-1");
    EXPECT_NE(log.Text().find("no answer for"), std::string::npos) << log.Text();
}

TEST_F(NetTest, HttpAnswerOverTheSizeLimitIsCutOffWithAnError)
{
    TestHttpServer server(Routes);
    Http_SetMaxResponseBytes(1000);
    // Both bodies have 5000 bytes against a limit of 1000. Only the first announces its length;
    // the second can be caught only by counting the bytes as they arrive.
    for (const char* path : {"/big", "/big-unannounced"}) {
        // A new capture for each pass, so the second path has to log its own message.
        DebugConsoleCapture log;
        const SeenEvent e = WaitFor(Call("http_get", {Text(server.Url(path))}));
        ASSERT_EQ(e.number, kAsyncEventHttp) << path;
        EXPECT_EQ(e["status"], "-1") << path;
        // Part of the body may be kept, and how much depends on how it arrived, so only the upper
        // bound is checked.
        EXPECT_LE(e["result"].size(), 1000u) << path;
        EXPECT_NE(log.Text().find("over the limit of 1000 bytes"), std::string::npos) << path << log.Text();
    }
}

TEST_F(NetTest, HttpGetFileWritesIntoTheSaveAreaOnly)
{
    TestHttpServer server(Routes);
    // The test does not create the "downloads" folder itself; saving the file has to do that. The
    // result is the full path of the saved file.
    const SeenEvent saved = WaitFor(Call("http_get_file", {Text(server.Url("/hello")), Text("downloads/page.txt")}));
    EXPECT_EQ(saved["status"], "0");
    EXPECT_EQ(saved["result"], save + "/downloads/page.txt");
    EXPECT_EQ(Slurp(save + "/downloads/page.txt"), "hello world");

    // Names that lead out of the save area write nothing anywhere.
    const std::string outside = dir.path() + "/outside/page.txt";
    // One name climbs out with "..", the other is an absolute path. Both requests end with -1
    // although the server has a good answer for them.
    for (const std::string& name : {std::string("../outside/page.txt"), outside}) {
        const SeenEvent e = WaitFor(Call("http_get_file", {Text(server.Url("/hello")), Text(name)}));
        EXPECT_EQ(e["status"], "-1") << name;
        EXPECT_FALSE(std::filesystem::exists(outside)) << name;
    }
    // A request that never got its answer leaves no file behind.
    Http_SetTimeoutMs(200);
    const SeenEvent failed = WaitFor(Call("http_get_file", {Text(server.Url("/silent")), Text("never.txt")}));
    EXPECT_EQ(failed["status"], "-1");
    // Not even an empty file may remain, since a script could take it for a finished download.
    EXPECT_FALSE(std::filesystem::exists(save + "/never.txt"));
}

// While a body arrives every asynchronous phase sends a progress event; an answer that ends
// before its announced length is a failed request, not a whole one.
TEST_F(NetTest, HttpProgressEventsComeWhileTheBodyArrivesAndACutAnswerFails)
{
    TestHttpServer server(Routes);
    const double id = Call("http_get", {Text(server.Url("/trickle"))});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const SeenEvent* progress = nullptr;
    // Earlier progress events may report fewer bytes, so the loop goes on until one shows all 4
    // that the server sent. The pointer leads into s_events and could dangle once more events are
    // added, so the loop ends before another Dispatch.
    while (progress == nullptr && std::chrono::steady_clock::now() < deadline) {
        Dispatch();
        for (const SeenEvent& e : s_events)
            if (IsProgress(e) && e["sizeDownloaded"] == "4") progress = &e;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ((*progress)["id"], ValueText(Real(id)));
    // Status 1 marks a request still under way, as opposed to 0 for done and -1 for failed.
    EXPECT_EQ((*progress)["status"], "1");
    EXPECT_EQ((*progress)["contentLength"], "10");
    EXPECT_EQ((*progress)["url"], server.Url("/trickle"));
    // Ends the held answer after 4 of its 10 announced bytes. The final event still carries those
    // 4, but with the failed status.
    server.Release();
    const SeenEvent e = WaitFor(id);
    EXPECT_EQ(e["result"], "abcd");
    EXPECT_EQ(e["status"], "-1");
}

// Eight requests run at once; the ninth waits and starts when a worker is free, keeping its id.
TEST_F(NetTest, HttpNinthRequestWaitsForAFreeWorker)
{
    // Requests to /hold keep their workers busy until the release; any other path is answered at
    // once, so only the lack of a worker can delay the ninth.
    TestHttpServer server([](const SeenRequest& r) { return r.path == "/hold" ? Reply{"", true} : Answer(200, "OK", "late"); });
    std::vector<double> ids;
    for (int i = 0; i < 8; ++i) ids.push_back(Call("http_get", {Text(server.Url("/hold"))}));
    const double ninth = Call("http_get", {Text(server.Url("/after"))});
    EXPECT_EQ(ninth, ids.back() + 1);
    EXPECT_EQ(Http_RunningWorkers(), kHttpMaxWorkers);
    {
        // Covers reading the record and its status. The block ends before the release, so the lock
        // is not kept while the workers finish.
        HttpLock lock;
        ASSERT_NE(Async_FindRequest(static_cast<int32_t>(ninth)), nullptr);
        EXPECT_EQ(Async_FindRequest(static_cast<int32_t>(ninth))->m_status.load(), kAsyncWaitGet);
    }
    server.Release();
    EXPECT_EQ(WaitFor(ninth)["result"], "late");
    // The held requests end without having received any answer, so all eight report a failure.
    for (double id : ids) EXPECT_EQ(WaitFor(id)["status"], "-1");
}

}  // namespace
