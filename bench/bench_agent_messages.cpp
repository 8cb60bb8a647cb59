// Building one eMessage of 1000 data items, and one of 100 calibration texts whose values are
// escaped, and reading a reply of 100 commands, each against copying the same bytes, so the
// ratio shows what the XML work costs over moving the bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "agent/Ae.h"
#include "agent/drm/AeDRM.h"
#include "agent/xml/AeDRMMessage.h"

namespace {

void QuietLog(int32_t, uint32_t, const char*, va_list) {}

struct Agent {
    Agent() {
        AeInitialize();
        AeSetLogHandler(QuietLog);
        int32_t id = -1;
        AeDRMAddDevice(AeDRMDevicePrimary, "com.norvane.apple.ipad.brevio",
                       "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", &id);
    }
    ~Agent() { AeCleanup(); }
};

// The text of a calibration item: "input=output" for the 256 levels joined by "&", so that
// a quarter of its characters or so are entities in the message.
const std::string& LutText() {
    static const std::string text = [] {
        std::string s;
        for (int i = 0; i < 256; ++i) {
            char item[32];
            snprintf(item, sizeof item, "%s%d=%f", i ? "&" : "", i, i / 255.0);
            s += item;
        }
        return s;
    }();
    return text;
}

// One eMessage: each item serialized from its record, then placed in the device element,
// then the whole document written out. A STRING item carries the value.
std::string BuildMessage(int items, int32_t type, const char* value = nullptr) {
    AeTime now{1700000000, 0};
    AeDRMMessage* m = AeDRMMessageNew(AeDRMMessageE, 6, 1, INT32_MAX, &now);
    for (int i = 0; i < items; ++i) {
        AeDataItemRecord item{};
        item.pName = type == STRING ? "calibration" : "score";
        item.iType = type;
        item.timeStamp = {1700000000 + i, 0};
        if (type == STRING)
            item.value.pString = value;
        else
            item.value.dAnalog = i * 0.25;
        AeXMLElement* da = AeDRMNewDataElement();
        AeDRMDataItemToXML(da, &item, 1);
        AeArray* text = AeXMLNodeToBuffer(&da->node);
        AeXMLNodeDestroy(&da->node);
        AeDRMMessageAddData(m, 0, "drm-data_source", text->pData, text->iCount);
        AeArrayDestroy(text);
    }
    AeArray* out = AeArrayNew(1);
    AeXMLDocumentWrite(m->pDocument, out);
    std::string s(out->pData, static_cast<size_t>(out->iCount));
    AeArrayDestroy(out);
    AeDRMMessageDestroy(m);
    return s;
}

std::string Reply() {
    std::string s = "<?xml version=\"1.0\"?><SoapResponseBundle>";
    for (int i = 0; i < 100; ++i) {
        s += "<SOAP-ENV:Envelope><SOAP-ENV:Body><DynamicData.SetTag mn=\"m\" sn=\"s\" cmdId=\"" +
             std::to_string(i) +
             "\" userId=\"u\">\n  <DataItem name=\"x\" type=\"DIGITAL\">42</DataItem>\n"
             "</DynamicData.SetTag></SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
    }
    s += "<SOAP-ENV:Envelope><SOAP-ENV:Body><EEnterpriseProxy.Response><Status>0</Status>"
         "</EEnterpriseProxy.Response></SOAP-ENV:Body></SOAP-ENV:Envelope></SoapResponseBundle>";
    return s;
}

void Copy(benchmark::State& state, const std::string& bytes) {
    std::vector<char> to(bytes.size());
    for (auto _ : state) {
        memcpy(to.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void Build(benchmark::State& state, int items, int32_t type, const char* value = nullptr) {
    Agent agent;
    size_t size = 0;
    for (auto _ : state) {
        std::string s = BuildMessage(items, type, value);
        size = s.size();
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["bytes"] = static_cast<double>(size);
}

void BM_BuildMessageOf1000Items(benchmark::State& state) {
    Build(state, 1000, ANALOG);
}

void BM_CopyMessageBytes(benchmark::State& state) {
    Agent agent;
    Copy(state, BuildMessage(1000, ANALOG));
}

// The text items escape their values: what a calibration's report costs.
void BM_BuildMessageOf100LutTexts(benchmark::State& state) {
    Build(state, 100, STRING, LutText().c_str());
}

void BM_CopyLutTextMessageBytes(benchmark::State& state) {
    Agent agent;
    Copy(state, BuildMessage(100, STRING, LutText().c_str()));
}

void BM_ParseReplyOf100Commands(benchmark::State& state) {
    std::string body = Reply();
    int commands = 0;
    for (auto _ : state) {
        AeDRMReply* r = AeDRMReplyNew();
        AeDRMReplyParse(r, body.data(), static_cast<int32_t>(body.size()));
        commands = 0;
        for (AeXMLElement* c = AeDRMReplyFirstCommand(r); c; c = AeDRMReplyNextCommand(c))
            ++commands;
        AeDRMReplyDestroy(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
    state.counters["commands"] = commands;
}

void BM_CopyReplyBytes(benchmark::State& state) {
    Copy(state, Reply());
}

BENCHMARK(BM_BuildMessageOf1000Items);
BENCHMARK(BM_CopyMessageBytes);
BENCHMARK(BM_BuildMessageOf100LutTexts);
BENCHMARK(BM_CopyLutTextMessageBytes);
BENCHMARK(BM_ParseReplyOf100Commands);
BENCHMARK(BM_CopyReplyBytes);

}  // namespace
