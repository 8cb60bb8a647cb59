// The authentication tests' common ground: the agent started around each test, with one
// request, an optional HTTP proxy, the request head's header list, the response's header list
// and the transaction's NTLM record, as the transaction holds them.
#pragma once

#include <gtest/gtest.h>

#include "agent/Ae.h"
#include "agent/http/AeWebAuth.h"
#include "agent/http/AeWebNTLM.h"
#include "agent/http/AeWebRequest.h"
#include "agent/net/AeWeb.h"
#include "agent/os/AeOS.h"

namespace authtest {

class AuthFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(AeInitialize(), AeEOK);
        m_pRequest = AeWebRequestNew();
        ASSERT_NE(m_pRequest, nullptr);
        m_pHeaders = AeWebHeaderListNew();
        m_pResponse = AeWebHeaderListNew();
    }
    void TearDown() override {
        AeWebNTLMStateDestroy(m_pNTLM);
        AeWebHeaderListDestroy(m_pHeaders);
        AeWebHeaderListDestroy(m_pResponse);
        AeWebRequestDestroy(m_pRequest);
        AeWebProxyDestroy(m_pProxy);
        AeCleanup();
        AeSetAllocFailure(0, 0);
    }

    // The agent and the credential cache started afresh, the request and proxy kept.
    void Restart() {
        AeCleanup();
        ASSERT_EQ(AeInitialize(), AeEOK);
    }

    AeWebRequest* m_pRequest = nullptr;
    AeWebProxy* m_pProxy = nullptr;
    AeList* m_pHeaders = nullptr;
    AeList* m_pResponse = nullptr;
    AeWebNTLMState* m_pNTLM = nullptr;
};

}  // namespace authtest
