// Builders of the device-management server's reply documents: a "SoapResponseBundle" of
// "SOAP-ENV:Envelope" elements, each holding a "SOAP-ENV:Body" with one command. Values are
// XML-escaped; every optional part that is left out is simply not written, which is how the
// broken forms are made (a SetTag without DataItem, a Pu without Ra, ...).
//
// Usage:
//   using namespace support::soap;
//   std::string ok = statusBundle(0);                               // one Status 0
//   std::string maint = bundle({response({{.code = "2", .inst = Inst{.intv = "60",
//                                          .url = "http://127.0.0.1:8080/maint"}}})});
//   std::string tag = bundle({response({{.code = "0"}}),
//                             setTag({.target = {.mn = "m", .sn = "s", .cmdId = "7"},
//                                     .name = "x", .type = "DIGITAL", .value = "42"})});
//   std::string rate = bundle({pu({.rate = "2500", .duration = "60000"})});
//   std::string none = bundle({setTag({.dataItem = false})});        // no Status at all
//   server.push(support::Reply::ok(tag));
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace support::soap {

// The attributes that address a command to a device and identify it for the reply.
struct Target {
    std::optional<std::string> mn{};      // model number
    std::optional<std::string> sn{};      // serial number
    std::optional<std::string> cmdId{};   // echoed in the "SOAPStatus" reply
    std::optional<std::string> userId{};  // echoed in the "SOAPStatus" reply
};

// The "Inst" element that may follow a "Status".
struct Inst {
    std::optional<std::string> intv{};  // seconds
    std::optional<std::string> url{};
};

// One "Status" of an "EEnterpriseProxy.Response": code 0 registered / delivered,
// 1 not registered, 2 enter maintenance, 1000 leave maintenance; any text may be given.
struct Status {
    std::optional<std::string> code = "0";  // the element's text; nullopt: an empty element
    std::optional<std::string> owner{};
    std::optional<Inst> inst{};
};

struct SetTag {
    Target target{};
    bool dataItem = true;  // false: no "DataItem" child (invalid parameters)
    std::optional<std::string> name = "x";
    std::optional<std::string> type = "DIGITAL";  // STRING, DIGITAL, ANALOG, or anything else
    std::optional<std::string> value = "1";       // the text; nullopt: no text
};

struct Pu {
    Target target{};
    bool ra = true;                             // false: no "Ra" child
    std::optional<std::string> rate = "60000";  // milliseconds, the text of "Ra"
    std::optional<std::string> duration{};      // milliseconds, attribute of "Ra"
};

// Command elements (the content of one "SOAP-ENV:Body").
std::string response(const std::vector<Status>& statuses);  // "EEnterpriseProxy.Response"
std::string setTag(const SetTag& command);                  // "DynamicData.SetTag"
std::string pu(const Pu& command);                          // "EEnterpriseProxy.Pu"
// Any other command ("EEnterpriseProxy.St", "EEnterpriseProxy.Rs", ...), with optional
// inner XML written unchanged.
std::string command(const std::string& name, const Target& target = {},
                    const std::string& innerXml = "");

// "<SOAP-ENV:Envelope ...><SOAP-ENV:Body>" command "</SOAP-ENV:Body></SOAP-ENV:Envelope>".
std::string envelope(const std::string& command);
// "<?xml version="1.0" encoding="UTF-8"?><SoapResponseBundle>" one envelope per command
// "</SoapResponseBundle>". `rootName` makes a wrong root (e.g. "soapresponsebundle").
std::string bundle(const std::vector<std::string>& commands,
                   const std::string& rootName = "SoapResponseBundle");
// A bundle of already wrapped envelopes (for envelopes with several or no bodies).
std::string bundleOfEnvelopes(const std::vector<std::string>& envelopes,
                              const std::string& rootName = "SoapResponseBundle");
// The usual answer: a bundle with one "EEnterpriseProxy.Response" holding one "Status".
std::string statusBundle(int code);

// XML escaping of a text or attribute value (&, <, >, ", ').
std::string escape(const std::string& text);

}  // namespace support::soap
