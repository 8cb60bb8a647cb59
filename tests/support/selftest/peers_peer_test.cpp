// Each real peer starts on loopback, carries one exchange from curl to the stand-in server (or
// its own answer), and leaves no process behind.
#include "tests/support/peers.h"

#include <openssl/evp.h>
#include <signal.h>

#include <unistd.h>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/dm_server.h"
#include "tests/support/process.h"
#include "tests/support/soap_replies.h"
#include "tests/support/socket_util.h"

namespace support {
namespace {

struct Curl {
    // -1 until runCommand stores curl's exit status.
    int exitCode = -1;
    std::string output;  // body and, with -w, the status code
};

// curl with a short overall limit; `-w %{http_code}` is appended, so the output ends with the
// final status code (000 when none).
Curl curl(std::vector<std::string> args) {
    // The newline before %{http_code} gives statusOf a line to split on. With several URLs, curl
    // writes the code after each transfer, so the output ends with the last one's code.
    std::vector<std::string> argv = {"/usr/bin/curl", "-sS", "--max-time", "10", "-w",
                                     "\n%{http_code}"};
    argv.insert(argv.end(), args.begin(), args.end());
    Curl result;
    result.exitCode = runCommand(argv, &result.output);
    return result;
}

std::string statusOf(const Curl& c) {
    // The text after the last newline, or the whole output when there is none. "body\n200" gives
    // "200".
    size_t nl = c.output.rfind('\n');
    return nl == std::string::npos ? c.output : c.output.substr(nl + 1);
}

TEST(OpenSslServer, CompletesHandshakesAndShowsResumedSessions) {
    {
        OpenSslServer server({.www = true, .tls12Only = true});
        std::string ca = server.caFile();
        // One curl run fetches two URLs, and the second page reports the session state.
        Curl twice = curl({"--cacert", ca, server.url("/"), server.url("/")});
        EXPECT_EQ(twice.exitCode, 0) << twice.output;
        // The status page of the second connection says the session was reused.
        EXPECT_NE(twice.output.find("Reused, "), std::string::npos) << twice.output;
        // The server's own output shows that it accepted the connection.
        EXPECT_NE(server.output().find("ACCEPT"), std::string::npos);

        // Plain mode: two handshakes from openssl s_client, the second resuming the first.
        OpenSslServer plain({.tls12Only = true});
        TempDir dir;
        // The first s_client writes its session to this file with -sess_out, and the second offers
        // it back with -sess_in.
        std::string session = dir.file("session.pem");
        std::string address = "127.0.0.1:" + std::to_string(plain.port());
        std::string out;
        EXPECT_EQ(runCommand({"/usr/bin/openssl", "s_client", "-connect", address, "-CAfile",
                              plain.caFile(), "-sess_out", session},
                             &out),
                  0)
            << out;
        EXPECT_EQ(runCommand({"/usr/bin/openssl", "s_client", "-connect", address, "-CAfile",
                              plain.caFile(), "-sess_in", session},
                             &out),
                  0)
            << out;
        EXPECT_NE(out.find("Reused, TLSv1.2"), std::string::npos) << out;
        // Polls the server's count up to 100 times, 20 ms apart, about 2 seconds in all, and stops
        // as soon as one reuse is seen.
        for (int i = 0; i < 100 && plain.reusedSessions() < 1; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(plain.reusedSessions(), 1) << plain.output();

        OpenSslServer expired({.cert = CertKind::Expired, .www = true});
        Curl refused = curl({"--cacert", expired.caFile(), expired.url("/")});
        EXPECT_EQ(refused.exitCode, 60) << refused.output;  // peer certificate not verified
    }
}

TEST(Nginx, TerminatesTlsAsksForBasicAuthAndKeepsConnectionsAlive) {
    DmServer dm;
    // DmServer answers with a chunked body, so nginx has to pass a chunked upstream reply through
    // to the client.
    dm.setDefaultReply(Reply::ok("from the stand-in").chunked(5));
    Nginx nginx({.upstreamPort = dm.port(), .tls = true, .users = {{"alice", "secret"}}});

    // --data-binary applies to both URLs, so DmServer receives two POSTs with the same XML body.
    Curl ok = curl({"--cacert", nginx.caFile(), "-u", "alice:secret", "--data-binary",
                    "<?xml ?><m/>", nginx.url("/eMessage"), nginx.url("/eMessage")});
    EXPECT_EQ(ok.exitCode, 0) << ok.output;
    EXPECT_EQ(statusOf(ok), "200");
    EXPECT_NE(ok.output.find("from the stand-in"), std::string::npos);
    ASSERT_TRUE(dm.waitForRequests(2));
    EXPECT_EQ(dm.request(0).method, "POST");
    EXPECT_EQ(dm.request(0).body, "<?xml ?><m/>");
    // Both client requests went over one kept connection.
    EXPECT_TRUE(nginx.waitForAccessLog("req=2")) << nginx.accessLog();

    // Two connections from one client: the second resumes the first one's TLS session.
    Curl resumed = curl({"--cacert", nginx.caFile(), "-u", "alice:secret", "-H",
                         "Connection: close", nginx.url("/a"), nginx.url("/b")});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.output;
    EXPECT_TRUE(nginx.waitForAccessLog("GET /b 200 conn="));
    // The access log marks the resumed connection with "reused=r".
    EXPECT_TRUE(nginx.waitForAccessLog("reused=r")) << nginx.accessLog();

    // The wrong password gets a 401 from nginx and never reaches DmServer. The 4 requests are the
    // two POSTs, /a and /b.
    Curl wrong = curl({"--cacert", nginx.caFile(), "-u", "alice:wrong", nginx.url("/eMessage")});
    EXPECT_EQ(statusOf(wrong), "401");
    EXPECT_EQ(dm.requestCount(), 4u);
}

struct SquidCase {
    const char* name;
    Squid::Auth auth;
    std::vector<std::string> credentials;  // curl options for the proxy login
};

TEST(Squid, ForwardsAndTunnelsWithEachLogin) {
    DmServer plain;
    DmServer secure(DmServer::Options{.tls = true});
    TempDir dir;
    // The shared CA is written out so curl trusts the TLS DmServer reached through the tunnel.
    std::string ca = TestCerts::shared().writeCaFile(dir.path());
    const std::vector<SquidCase> cases = {
        {"no login", Squid::Auth::None, {}},
        {"basic", Squid::Auth::Basic, {"--proxy-user", "bob:pw", "--proxy-basic"}},
        {"digest", Squid::Auth::Digest, {"--proxy-user", "bob:pw", "--proxy-digest"}},
        {"ntlm", Squid::Auth::Ntlm, {"--proxy-user", "bob:pw", "--proxy-ntlm"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Squid for each case, set up for that login method only.
        Squid squid({.auth = c.auth, .users = {{"bob", "pw"}}});
        std::vector<std::string> args = {"--proxy", squid.proxyUrl(), "--cacert", ca};
        args.insert(args.end(), c.credentials.begin(), c.credentials.end());

        // An http URL is forwarded by the proxy.
        std::vector<std::string> forward = args;
        forward.push_back(plain.url("/eMessage"));
        Curl viaProxy = curl(forward);
        EXPECT_EQ(statusOf(viaProxy), "200") << viaProxy.output << squid.cacheLog();

        // An https URL makes curl open a CONNECT tunnel through the proxy to the TLS server.
        std::vector<std::string> tunnel = args;
        tunnel.push_back(secure.url("/eMessage"));
        Curl viaTunnel = curl(tunnel);
        EXPECT_EQ(statusOf(viaTunnel), "200") << viaTunnel.output << squid.cacheLog();

        if (c.auth != Squid::Auth::None) {
            // With a login required, a request without credentials gets 407.
            Curl anonymous = curl({"--proxy", squid.proxyUrl(), plain.url("/eMessage")});
            EXPECT_EQ(statusOf(anonymous), "407");
        }
        EXPECT_TRUE(squid.waitForAccessLog("CONNECT 127.0.0.1:" + std::to_string(secure.port())))
            << squid.accessLog();
    }
    // At least one forwarded and one tunnelled request reached the servers in each of the four
    // cases.
    EXPECT_GE(plain.requestCount(), 4u);
    EXPECT_GE(secure.requestCount(), 4u);
}

std::string md5Hex(const std::string& text) {
    // EVP_Digest writes the MD5 into digest and its size into length, 16 bytes, which become 32
    // lowercase hex digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        unsigned char b = digest[i];
        char two[3];
        // The 3-byte buffer holds two hex digits and the closing NUL.
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

// One request on a new connection to the proxy; the response head as read.
std::string askProxy(uint16_t proxyPort, const std::string& request) {
    // A new connection for each call, so each request is seen by the proxy on its own.
    int fd = connectToLoopback("127.0.0.1", proxyPort);
    writeAll(fd, request);
    std::string response;
    // Reads byte by byte until the blank line that ends the head and leaves any body unread.
    while (response.find("\r\n\r\n") == std::string::npos && readExact(fd, 1, response)) {
    }
    ::close(fd);
    return response;
}

TEST(Squid, AcceptsDigestAnswersWithoutQop) {
    // The older Digest form (RFC 2069 §2.1.2): response = MD5(HA1:nonce:HA2), no qop, no cnonce.
    DmServer dm;
    Squid squid({.auth = Squid::Auth::Digest, .users = {{"bob", "pw"}}});
    // The absolute URI is both the request target and the uri that goes into the hash.
    std::string uri = dm.url("/eMessage");
    std::string request = "GET " + uri + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    std::string challenge = askProxy(squid.port(), request + "\r\n");
    ASSERT_EQ(challenge.substr(0, 12), "HTTP/1.1 407") << challenge;
    // The nonce is taken from between `nonce="` (7 characters) and the next quote.
    size_t at = challenge.find("nonce=\"");
    ASSERT_NE(at, std::string::npos) << challenge;
    std::string nonce = challenge.substr(at + 7, challenge.find('"', at + 7) - at - 7);
    // HA1 = MD5(user:realm:password) and HA2 = MD5(method:uri). The realm used here has to be the
    // one the proxy checks against, or the hashes won't match.
    std::string response =
        md5Hex(md5Hex("bob:tavrix:pw") + ":" + nonce + ":" + md5Hex("GET:" + uri));
    // The answer goes out on a new connection, so the nonce from the first connection has to stay
    // valid across connections.
    std::string answer = askProxy(
        squid.port(), request +
                          "Proxy-Authorization: Digest username=\"bob\", realm=\"tavrix\", "
                          "nonce=\"" +
                          nonce + "\", uri=\"" + uri + "\", response=\"" + response + "\"\r\n\r\n");
    EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK") << answer;
    EXPECT_EQ(dm.requestCount(), 1u);
}

TEST(Dante, TunnelsSocks5WithAndWithoutALogin) {
    DmServer dm;
    DmServer blocked;
    {
        // Without a login, plain --socks5 is enough to reach DmServer.
        Dante dante;
        Curl ok =
            curl({"--socks5", "127.0.0.1:" + std::to_string(dante.port()), dm.url("/eMessage")});
        EXPECT_EQ(statusOf(ok), "200") << ok.output << dante.log();
    }
    // With a user and a blocked port, the right password gets through, while a wrong one or a
    // blocked target makes curl fail.
    Dante dante({.withUser = true, .blockedPorts = {blocked.port()}});
    std::string proxy = "socks5://127.0.0.1:" + std::to_string(dante.port());
    Curl ok = curl({"--proxy", proxy, "--proxy-user", dante.user() + ":" + dante.password(),
                    dm.url("/eMessage")});
    EXPECT_EQ(statusOf(ok), "200") << ok.output << dante.log();
    Curl wrong = curl({"--proxy", proxy, "--proxy-user", dante.user() + ":nope", dm.url("/")});
    EXPECT_NE(wrong.exitCode, 0);
    Curl refused = curl({"--proxy", proxy, "--proxy-user", dante.user() + ":" + dante.password(),
                         blocked.url("/")});
    EXPECT_NE(refused.exitCode, 0);
    // The blocked server sees nothing. DmServer counts the two allowed requests.
    EXPECT_EQ(blocked.requestCount(), 0u);
    EXPECT_EQ(dm.requestCount(), 2u);
}

// A peer is ready only once a connection to its port is accepted: one that never gets there
// fails the start within the bound, with its own log in the failure; one that does is waited
// for no longer.
TEST(Peers, APeerIsReadyWhenItAcceptsAConnection) {
    TempDir dir;
    std::string log = dir.file("peer.log");
    // The log exists before the wait, so its text is expected in the error.
    writeFile(log, "starting up, slowly\n");
    uint16_t port = freeLoopbackPort();
    // A live process that never listens, so only the 300 ms bound can end the wait.
    Process silent({"/bin/sleep", "30"}, dir.file("sleep.log"));
    try {
        waitUntilAccepting(port, silent, "slow peer", {log}, std::chrono::milliseconds(300));
        FAIL() << "nothing listens, yet the peer counted as ready";
    } catch (const PeerError& e) {
        std::string text = e.what();
        EXPECT_NE(
            text.find("slow peer did not accept a connection on 127.0.0.1:" + std::to_string(port)),
            std::string::npos)
            << text;
        EXPECT_NE(text.find("starting up, slowly"), std::string::npos) << text;
    }
    silent.stop();

    uint16_t listening = 0;
    // listenOnLoopback stores the port it bound in listening. A listening socket completes
    // connections in its backlog without accept being called, so the wait ends at once.
    int fd = listenOnLoopback(listening);
    Process other({"/bin/sleep", "30"}, dir.file("sleep2.log"));
    EXPECT_NO_THROW(waitUntilAccepting(listening, other, "ready peer", {log}));
    ::close(fd);
    other.stop();
}

TEST(Peers, AFailedStartReportsThePeersOwnLog) {
    try {
        // The unknown directive makes nginx exit during start, and the constructor throws
        // PeerError with nginx's own error text. The upstream port never matters because nginx
        // never gets that far.
        Nginx nginx({.upstreamPort = 1, .extraServerConfig = "no_such_directive on;"});
        FAIL() << "nginx started with a broken configuration";
    } catch (const PeerError& e) {
        std::string text = e.what();
        EXPECT_NE(text.find("nginx exited"), std::string::npos) << text;
        EXPECT_NE(text.find("unknown directive \"no_such_directive\""), std::string::npos) << text;
    }
}

TEST(Peers, LeaveNoProcessOrUserBehind) {
    DmServer dm;
    std::vector<int> groups;
    std::string user;
    {
        OpenSslServer openssl;
        Nginx nginx({.upstreamPort = dm.port()});
        Squid squid({.auth = Squid::Auth::Basic, .users = {{"u", "p"}}});
        Dante dante({.withUser = true});
        // Each peer's pid serves as the process group that is checked.
        groups = {openssl.pid(), nginx.pid(), squid.pid(), dante.pid()};
        user = dante.user();
        std::string out;
        // Dante with a user creates a system account, which id can find while Dante lives.
        EXPECT_EQ(runCommand({"/usr/bin/id", user}, &out), 0) << out;
        for (int group : groups) {
            EXPECT_GT(liveProcessesInGroup(group), 0);
        }
    }
    for (int group : groups) {
        // Once the peers are destroyed, no process in their groups is left and the account is
        // gone.
        EXPECT_EQ(liveProcessesInGroup(group), 0) << "process group " << group << " still lives";
    }
    std::string out;
    EXPECT_NE(runCommand({"/usr/bin/id", user}, &out), 0) << out;
}

}  // namespace
}  // namespace support
