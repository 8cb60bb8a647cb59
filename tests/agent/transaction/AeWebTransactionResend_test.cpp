// The one resend of a request whose reused connection turns out closed: on a connection the
// connection manager hands out next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/http/AeWebTransaction.h"
#include "tests/agent/transaction/FakeConnection.h"

namespace {

using faketx::FakeConnection;
using faketx::SeenOf;
using faketx::TransactionTest;

const char* const kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
const char* const kHead =
    "POST /eMessage HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
    "application/octet-stream\r\nContent-Length: 5\r\nConnection: close\r\n\r\n";

TEST_F(TransactionTest, ResendOnceWhenAReusedConnectionWasClosed) {
    struct Case {
        const char* name;
        bool reused;                           // the first connection was already open
        bool reset;                            // it fails with "reset" instead of closing
        std::vector<std::string> secondReply;  // of the connection the manager hands out next
        AeError error;
        int secondHeads;
    };
    const Case cases[] = {
        {"closed before the status line, resent", true, false, {kOk}, AeEOK, 1},
        {"reset before the status line, resent", true, true, {kOk}, AeEOK, 1},
        {"closed again on the new connection", true, false, {""}, AeENetConnLost, 1},
        {"a fresh connection closed: no resend", false, false, {kOk}, AeENetConnLost, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AeWebRequest* r = Request();
        FakeConnection* first = m_manager.own(faketx::NewFake({""}, c.reused, !c.reset));
        FakeConnection* second = m_manager.addOpen(c.secondReply, "127.0.0.1", 8080);
        AeWebTransaction* t = AeWebTransactionNew(&m_manager.manager, r);
        m_transactions.push_back(t);
        t->pConnection = &first->base;
        first->base.pHandler = &t->handler;
        ASSERT_EQ(AeWebTransactionStart(t), AeEOK);
        faketx::Drive(t, 3);
        if (c.reset) {  // the head is out and the peer resets the connection
            ASSERT_EQ(t->iState, AeWebTransactionReadingHead);
            AeWebConnectionSetState(&first->base, AeWebConnectionClosed);
            t->handler.pOps->pOnError(&t->handler, AeENetConnReset);
            faketx::Drive(t, 3);
        }
        EXPECT_TRUE(AeWebTransactionIsDone(t));
        if (c.error == AeEOK) {
            EXPECT_EQ(SeenOf(r).body, "ok");
            EXPECT_EQ(SeenOf(r).completions, 1);
        } else {
            EXPECT_EQ(SeenOf(r).errors, std::vector<AeError>{c.error});
        }
        EXPECT_EQ(first->sends.front(), kHead);
        EXPECT_EQ(second->sends.size(), c.secondHeads ? 2u : 0u);
        if (!second->sends.empty()) {
            EXPECT_EQ(second->sends.front(), kHead);
        }
        AeListRemove(m_manager.manager.pConnections, second);
    }
}

}  // namespace

// The resend after a discarded 401 body that finds no connection for it still ends the
// exchange through the error callback, once.
TEST_F(TransactionTest, AResendWithoutAConnectionEndsInTheErrorCallback) {
    AeWebRequest* r = Request("http://alice:s3cret@127.0.0.1:8080/eMessage");
    FakeConnection* f = m_manager.own(
        faketx::NewFake({"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"
                         "Content-Length: 4\r\n\r\n"},
                        false, false));
    AeWebTransaction* t = Run(r, f);
    ASSERT_EQ(t->iState, AeWebTransactionReadingBody);
    f->input += "deny";       // the body arrives...
    AeSetAllocFailure(1, 1);  // ...and no connection can be made for the resend
    faketx::Drive(t, 1 << 20);
    AeSetAllocFailure(0, 0);
    EXPECT_TRUE(AeWebTransactionIsDone(t));
    EXPECT_EQ(SeenOf(r).errors, std::vector<AeError>{AeEMemory});
    EXPECT_EQ(SeenOf(r).completions, 0);
}
