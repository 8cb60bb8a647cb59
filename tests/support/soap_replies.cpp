/*
 * Builds the reply documents as plain strings by concatenation, with no XML library. The command
 * builders (response, setTag, pu, command) each return one element, envelope wraps one element in
 * a SOAP body, and bundle or bundleOfEnvelopes joins envelopes under a root element after an XML
 * declaration. Values pass through escape before they are written, except the inner XML given to
 * command and the envelopes given to bundleOfEnvelopes, which go in unchanged. An optional left
 * empty writes nothing, so the same builders make both valid and broken documents.
 */
#include "tests/support/soap_replies.h"

namespace support::soap {

namespace {

// Writes a leading space, the name, and the quoted escaped value only when the value is set. A
// nullopt leaves out the whole attribute, while an empty string still writes name="".
void attribute(std::string& out, const char* name, const std::optional<std::string>& value) {
    if (value) {
        out += ' ';
        out += name;
        out += "=\"";
        out += escape(*value);
        out += '"';
    }
}

// Attributes always come in the order mn, sn, cmdId, userId, each only when set, so a default
// Target gives the bare "<name>".
std::string openTag(const std::string& name, const Target& target) {
    std::string out = "<" + name;
    attribute(out, "mn", target.mn);
    attribute(out, "sn", target.sn);
    attribute(out, "cmdId", target.cmdId);
    attribute(out, "userId", target.userId);
    out += '>';
    return out;
}

}  // namespace

// Replaces each of the five special characters by its entity, one char at a time, and copies every
// other byte unchanged, including non-ASCII bytes. For example a<"b> becomes a&lt;&quot;b&gt;. The
// reserve is only a lower bound, because entities make the output longer.
std::string escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The Inst of a Status is written as a sibling right after its Status element, not inside it. A
// Status whose code is nullopt gives <Status></Status>, and an empty vector gives a Response with
// no Status at all.
std::string response(const std::vector<Status>& statuses) {
    std::string out = "<EEnterpriseProxy.Response>";
    for (const auto& status : statuses) {
        out += "<Status";
        attribute(out, "owner", status.owner);
        out += '>';
        if (status.code) {
            out += escape(*status.code);
        }
        out += "</Status>";
        if (status.inst) {
            out += "<Inst";
            attribute(out, "intv", status.inst->intv);
            attribute(out, "url", status.inst->url);
            out += "/>";
        }
    }
    out += "</EEnterpriseProxy.Response>";
    return out;
}

// With dataItem false, name, type and value are ignored and the SetTag element holds nothing.
std::string setTag(const SetTag& command) {
    std::string out = openTag("DynamicData.SetTag", command.target);
    if (command.dataItem) {
        out += "<DataItem";
        attribute(out, "name", command.name);
        attribute(out, "type", command.type);
        out += '>';
        if (command.value) {
            out += escape(*command.value);
        }
        out += "</DataItem>";
    }
    out += "</DynamicData.SetTag>";
    return out;
}

// Works like setTag: with ra false, rate and duration are ignored and the Pu element is empty.
std::string pu(const Pu& command) {
    std::string out = openTag("EEnterpriseProxy.Pu", command.target);
    if (command.ra) {
        out += "<Ra";
        attribute(out, "duration", command.duration);
        out += '>';
        if (command.rate) {
            out += escape(*command.rate);
        }
        out += "</Ra>";
    }
    out += "</EEnterpriseProxy.Pu>";
    return out;
}

// The name goes into both tags unescaped.
std::string command(const std::string& name, const Target& target, const std::string& innerXml) {
    return openTag(name, target) + innerXml + "</" + name + ">";
}

std::string envelope(const std::string& command) {
    return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<SOAP-ENV:Body>" +
           command + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

std::string bundleOfEnvelopes(const std::vector<std::string>& envelopes,
                              const std::string& rootName) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + rootName + ">";
    for (const auto& e : envelopes) {
        out += e;
    }
    out += "</" + rootName + ">";
    return out;
}

// Each command gets an envelope of its own, so n commands give n envelopes in one bundle, and an
// empty list gives a root element with nothing inside.
std::string bundle(const std::vector<std::string>& commands, const std::string& rootName) {
    std::vector<std::string> envelopes;
    for (const auto& c : commands) {
        envelopes.push_back(envelope(c));
    }
    return bundleOfEnvelopes(envelopes, rootName);
}

// For code 0 this gives one envelope whose body holds a Response with a single Status "0", with no
// owner and no Inst, under the default root.
std::string statusBundle(int code) {
    return bundle({response({Status{.code = std::to_string(code)}})});
}

}  // namespace support::soap
